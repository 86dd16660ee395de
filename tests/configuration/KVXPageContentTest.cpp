// The page content each topic describes, without any toolkit: every control
// is named once, every element that names a settings key writes that key
// through its setter and reads back what it wrote, and the conditions the
// pages depend on (disabled entries, controls usable only while another is
// on) hold.

#include "configuration/KVXPageContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "configuration/ActivityTopic.h"
#include "configuration/DiskTopic.h"
#include "configuration/FileSystemTopic.h"
#include "configuration/KVXDeviceRowList.h"
#include "configuration/MemoryTopic.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/NetworkTopic.h"
#include "configuration/PreferencesTopic.h"
#include "configuration/ProcessorTopic.h"
#include "configuration/SensorTopic.h"
#include "foundation/CDP.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "tests/configuration/TopicSettings.h"
#include "tests/support/FakeCPUTickSource.h"

using namespace vantrel;

namespace {

// Calls `visit` for every element of the content, groups' elements included,
// in page order.
void forEachElement(const std::vector<KVXPageElement>& elements,
                    const std::function<void(const KVXPageElement&)>& visit) {
    // Visits in pre-order: a group is passed to visit before its own elements, so a caller that
    // matches on KVXPageGroup sees the group too, and recursion walks nested groups to any depth.
    for (const KVXPageElement& element : elements) {
        visit(element);
        if (const auto* group = std::get_if<KVXPageGroup>(&element.item)) forEachElement(group->elements, visit);
    }
}

// All sections come before all options, so page order here means every section element first; a
// switch that enables a later control only helps if it comes earlier in this order.
void forEachElement(const KVXPageContent& content, const std::function<void(const KVXPageElement&)>& visit) {
    forEachElement(content.sections, visit);
    forEachElement(content.options, visit);
}

// The object name of a control the user works; none for texts, stretches and groups.
std::optional<std::string> controlName(const KVXPageElement& element) {
    // Each alternative other than the three listed must have an objectName member convertible to
    // std::string, or this lambda fails to compile; a new kind of element without one has to be
    // added to the exclusion list.
    return std::visit(
        [](const auto& item) -> std::optional<std::string> {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, KVXPageText> || std::is_same_v<Item, KVXPageStretch> ||
                          std::is_same_v<Item, KVXPageGroup>)
                return std::nullopt;
            else
                return item.objectName;
        },
        element.item);
}

class KVXPageContentTest : public ::testing::Test {
protected:
    // Only the CPU tick source of the current sources is replaced; the fake reports 4 logical and
    // 2 physical processors, so topics that read processor counts see fixed values.
    KVXPageContentTest() {
        ticks_->logicalProcessors = 4;
        ticks_->physicalProcessors = 2;
        KVXSources sources = KVXSources::current();
        sources.cpuTicks = ticks_;
        installed_ = std::make_unique<test::InstalledSources>(sources);
    }
    // The setters exercised by the tests can change class-wide cell settings and the memory
    // display mode, which outlive any topic; they are put back so later tests start from unit 0,
    // factors of 1.0 and no suppressed digits.
    ~KVXPageContentTest() override {
        KVXTemperatureMenuBarCell::setTemperatureUnit(0);
        KVXGraphMenuBarCell::setWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setSuppressesFractionDigits(false);
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(false);
        CDP::invalidateMemoryDisplayMode();
    }

    // Every topic class that describes a page, made and set up without a page.
    std::vector<std::unique_ptr<ConfigurationTopic>> topics() {
        std::vector<std::unique_ptr<ConfigurationTopic>> all;
        all.push_back(std::make_unique<ProcessorTopic>());
        all.push_back(std::make_unique<MemoryTopic>(1));
        all.push_back(std::make_unique<SensorTopic>());
        all.push_back(std::make_unique<DiskTopic>());
        all.push_back(std::make_unique<NetworkTopic>());
        all.push_back(std::make_unique<FileSystemTopic>());
        all.push_back(std::make_unique<ActivityTopic>());
        all.push_back(std::make_unique<MenuBarLayoutTopic>());
        all.push_back(std::make_unique<PreferencesTopic>());
        for (const auto& topic : all) topic->init(nullptr);
        return all;
    }

    // Shared with the installed sources, so the counts set in the constructor are what topics
    // read.
    std::shared_ptr<test::FakeCPUTickSource> ticks_ = std::make_shared<test::FakeCPUTickSource>();
    std::unique_ptr<test::InstalledSources> installed_;
    test::TestServices services_;
    // Built from services_, which must stay declared above it, because members are initialized in
    // declaration order.
    test::TopicSettings settings_{services_};
};

TEST_F(KVXPageContentTest, EveryTopicNamesEachOfItsControlsOnce) {
    for (const auto& topic : topics()) {
        SCOPED_TRACE(topic->className());
        const KVXPageContent content = topic->pageContent();
        EXPECT_FALSE(content.empty());
        std::set<std::string> names;
        forEachElement(content, [&](const KVXPageElement& element) {
            const std::optional<std::string> name = controlName(element);
            if (!name) return;
            // Each control needs a non-empty name; insert's second member is false when the name
            // was already seen, so a duplicate anywhere on the page, across sections and options,
            // is reported.
            EXPECT_FALSE(name->empty()) << "the pages' controls are found by their names";
            EXPECT_TRUE(names.insert(*name).second) << *name << " names two controls";
        });
    }
}

TEST_F(KVXPageContentTest, EveryElementWithAKeyWritesThatKeyAndReadsBackWhatItWrote) {
    for (const auto& topic : topics()) {
        SCOPED_TRACE(topic->className());
        std::size_t checked = 0;
        const KVXPageContent content = topic->pageContent();
        // In page order, so a switch that enables later controls is on before they are tried.
        forEachElement(content, [&](const KVXPageElement& element) {
            if (const auto* option = std::get_if<KVXPageSwitch>(&element.item); option && !option->key.empty()) {
                SCOPED_TRACE(option->objectName);
                // The switch is set to the opposite of what it shows, so the write is visible
                // whatever the default is.
                const bool flipped = !option->get();
                const auto before = settings_.stored(option->key);
                option->set(flipped);
                EXPECT_EQ(option->get(), flipped);
                const auto stored = settings_.stored(option->key);
                ASSERT_TRUE(stored) << option->key << " was not written";
                // Comparing with the value read before the write catches a setter that stores
                // under a different key, which would leave this key unchanged.
                EXPECT_NE(stored, before) << option->key << " kept its value: another key was written";
                EXPECT_EQ(stored->boolValue(), flipped);
                ++checked;
            } else if (const auto* choice = std::get_if<KVXPageChoice>(&element.item); choice && !choice->key.empty()) {
                SCOPED_TRACE(choice->objectName);
                // A choice disabled at this point is skipped and not counted.
                if (choice->enabledWhen && !choice->enabledWhen()) return;
                // The last entry the user may choose, other than the one shown.
                std::optional<std::int64_t> value;
                // For items valued 0, 1 and 2, with 2 not selectable and 1 shown, the loop keeps
                // overwriting and ends with 0; if every selectable item equals the shown value,
                // nothing is found and the assertion stops this element.
                for (const KVXPageChoiceItem& item : choice->items)
                    if (item.selectable && item.value != choice->get()) value = item.value;
                ASSERT_TRUE(value) << "nothing else to choose";
                const auto before = settings_.stored(choice->key);
                choice->set(*value);
                EXPECT_EQ(choice->get(), *value);
                const auto stored = settings_.stored(choice->key);
                ASSERT_TRUE(stored) << choice->key << " was not written";
                EXPECT_NE(stored, before) << choice->key << " kept its value: another key was written";
                EXPECT_EQ(stored->integerValue(), *value);
                ++checked;
            } else if (const auto* field = std::get_if<KVXPageNumberField>(&element.item);
                       field && !field->key.empty()) {
                SCOPED_TRACE(field->objectName);
                const auto before = settings_.stored(field->key);
                // The field is set to its maximum, so a field whose current value already is the
                // maximum fails the not-equal check below.
                field->set(field->maximum);
                EXPECT_EQ(field->get(), field->maximum);
                const auto stored = settings_.stored(field->key);
                ASSERT_TRUE(stored) << field->key << " was not written";
                EXPECT_NE(stored, before) << field->key << " kept its value: another key was written";
                EXPECT_EQ(stored->integerValue(), field->maximum);
                ++checked;
            } else if (const auto* list = std::get_if<KVXPageCheckList>(&element.item)) {
                SCOPED_TRACE(list->objectName);
                ASSERT_FALSE(list->rows().empty());
                // Only the last row is flipped; the stored value must be an array with one entry
                // per row, whose last entry holds the new state as a bool.
                const bool flipped = !list->rows().back().checked;
                list->setChecked(list->rows().size() - 1, flipped);
                EXPECT_EQ(list->rows().back().checked, flipped);
                const auto stored = settings_.stored(list->key);
                ASSERT_TRUE(stored && stored->isArray() && stored->arrayValue().size() == list->rows().size());
                EXPECT_EQ(stored->arrayValue().back().boolValue(), flipped);
                ++checked;
            } else if (const auto* table = std::get_if<KVXPageDeviceTable>(&element.item)) {
                SCOPED_TRACE(table->objectName);
                ASSERT_NE(table->rows, nullptr);
                // Selecting row 1 must store an empty array under the table's key.
                table->select(1);  // none
                const auto stored = settings_.stored(table->key);
                ASSERT_TRUE(stored && stored->isArray()) << table->key << " was not written";
                EXPECT_TRUE(stored->arrayValue().empty());
                ++checked;
            }
        });
        // A topic whose page has no keyed, enabled element fails here.
        EXPECT_GT(checked, 0u) << "every page writes a setting";
    }
}

TEST_F(KVXPageContentTest, TheMemoryTerminologyOffersNoStyleNewerThanTheSystems) {
    MemoryTopic topic(1);
    topic.init(nullptr);
    const KVXPageContent content = topic.pageContent();
    const KVXPageChoice* terminology = nullptr;
    forEachElement(content, [&](const KVXPageElement& element) {
        // The last choice found is kept, so this relies on the terminology being the only or final
        // choice on the memory page.
        if (const auto* choice = std::get_if<KVXPageChoice>(&element.item)) terminology = choice;
    });
    ASSERT_NE(terminology, nullptr);
    ASSERT_EQ(terminology->items.size(), 3u);
    EXPECT_TRUE(terminology->items[0].selectable);
    EXPECT_TRUE(terminology->items[1].selectable);
    EXPECT_FALSE(terminology->items[2].selectable);

    // Item 2 is not selectable, so the setter leaves both the shown style and the stored value at
    // 1.
    terminology->set(2);  // refused: the system does not know the style
    EXPECT_EQ(terminology->get(), 1);
    EXPECT_EQ(settings_.stored("MemoryTopic-MemoryTerminology")->integerValue(), 1);
}

TEST_F(KVXPageContentTest, TheAddressLookupsChoicesAreUsableOnlyWhileItIsOn) {
    PreferencesTopic topic;
    topic.init(nullptr);
    const KVXPageContent content = topic.pageContent();
    std::vector<const KVXPageChoice*> dependent;
    forEachElement(content, [&](const KVXPageElement& element) {
        // Only choices with an enabledWhen are collected, in page order; exactly two are expected,
        // with the update interval before the provider.
        if (const auto* choice = std::get_if<KVXPageChoice>(&element.item); choice && choice->enabledWhen)
            dependent.push_back(choice);
    });
    ASSERT_EQ(dependent.size(), 2u);
    EXPECT_EQ(dependent[0]->objectName, "addressUpdateInterval");
    EXPECT_EQ(dependent[1]->objectName, "addressProvider");
    // enabledWhen is called after each change, so it must read the topic's current state rather
    // than a value captured when the content was built.
    for (const bool lookingUp : {false, true}) {
        topic.setShouldGetWANAddress(lookingUp);
        for (const KVXPageChoice* choice : dependent) EXPECT_EQ(choice->enabledWhen(), lookingUp);
    }
}

}  // namespace
