/*
 * Checks how a ConfigurationTopic named "DiskTopic" tells its property observers about changes.
 * Each observer is called after the new value is already stored in the current-host preferences.
 * Observers removed during a notification round are skipped. A null callback is refused with
 * std::logic_error. The fixture's services_ are declared before topic_, so they exist before the
 * constructor calls init with no page loader.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "configuration/ConfigurationTopic.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

class PropertyObserverTest : public ::testing::Test {
protected:
    PropertyObserverTest() { topic_.init(nullptr); }

    // Reads the flag from the stored domain rather than from the topic, so an observer can tell
    // whether the write happened before it was called; a missing key counts as false.
    bool storedIsActive() {
        const KVXDictionary domain =
            services_.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
        const KVXValue* value = KVXFind(domain, "DiskTopic-IsActive");
        return value && value->boolValue();
    }

    test::TestServices services_;
    ConfigurationTopic topic_{"DiskTopic"};
};

}  // namespace

TEST_F(PropertyObserverTest, ObserversHearAChangeOnceItIsStored) {
    std::vector<std::pair<std::string, bool>> heard;  // name, stored flag at that moment
    topic_.addPropertyObserver([&](std::string_view name) { heard.emplace_back(name, storedIsActive()); });
    topic_.setIsFeatureActive(true);
    topic_.setIsFeatureActive(false);
    EXPECT_EQ(heard,
              (std::vector<std::pair<std::string, bool>>{{"isFeatureActive", true}, {"isFeatureActive", false}}));
}

TEST_F(PropertyObserverTest, RemovedObserversAreNotCalledAlsoWhenRemovedDuringACall) {
    std::vector<std::string> calls;
    // Declared before the first observer so its lambda captures the token by reference and sees
    // the value assigned once the second observer is added.
    ConfigurationTopic::PropertyObserverToken second = 0;
    ConfigurationTopic::PropertyObserverToken first = 0;
    first = topic_.addPropertyObserver([&](std::string_view) {
        calls.push_back("first");
        topic_.removePropertyObserver(first);   // itself
        topic_.removePropertyObserver(second);  // one not yet called
    });
    second = topic_.addPropertyObserver([&](std::string_view) { calls.push_back("second"); });
    const auto third = topic_.addPropertyObserver([&](std::string_view) { calls.push_back("third"); });

    topic_.setIsFeatureActive(true);
    // The first observer removes the second before the second's turn, so only first and third run;
    // third is still reached in the same round.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));

    topic_.removePropertyObserver(third);
    topic_.removePropertyObserver(third);  // a second removal does nothing
    topic_.setIsFeatureActive(false);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(PropertyObserverTest, AnObserverWithoutCallbackIsAProgrammingError) {
    EXPECT_THROW(topic_.addPropertyObserver(nullptr), std::logic_error);
}
