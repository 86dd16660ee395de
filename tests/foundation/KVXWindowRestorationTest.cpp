/*
 * Tests window restoration. Each window registers an identifier, a restore operation and an
 * open-check. Saving writes the identifiers of open windows as a list under one key in the
 * program's any-host preferences domain. Restoring reads that list, hands each known identifier to
 * its operation, removes the record and logs entries it cannot use. The fixture swaps in a manual
 * run loop so that late completions run only when the test advances time, and it captures log
 * lines for counting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXWindowRestoration.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

constexpr const char* kDomain = "com.veltrax.demo.vantrel";
constexpr const char* kKey = "NSRestorableWindows";

class KVXWindowRestorationTest : public ::testing::Test {
protected:
    KVXWindowRestorationTest() {
        services.install(kDomain);
        // Set after install so the run loop is placed on the services that were just installed.
        KVXServices::current().runLoop = loop;
    }

    void record(const KVXValue& value) {
        services.preferences->setValue(kDomain, KVXPreferencesScope::AnyHost, kKey, value);
    }
    const KVXValue* stored() {
        // The copy is kept in a member because KVXFind returns a pointer into it, and a local copy
        // would leave that pointer dangling.
        domainCopy = services.preferences->copyDomain(kDomain, KVXPreferencesScope::AnyHost);
        return KVXFind(domainCopy, kKey);
    }
    // Registers a window whose restore operation notes the identifier and
    // answers with `error`.
    void registerRecording(const std::string& identifier, std::optional<KVXError> error = std::nullopt,
                           bool open = false) {
        restoration.registerWindow(
            identifier,
            [this, error](const std::string& id, const KVXWindowRestoration::Completion& done) {
                restored.push_back(id);
                done(error);
            },
            [open] { return open; });
    }
    std::size_t linesContaining(std::string_view fragment) const {
        std::size_t n = 0;
        // The bool adds 0 or 1, so this counts matching lines, not matching occurrences.
        for (const auto& line : log.lines()) n += line.find(fragment) != std::string::npos;
        return n;
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    KVXLogCapture log;
    KVXWindowRestoration restoration;
    std::vector<std::string> restored;
    KVXDictionary domainCopy;
};

}  // namespace

TEST_F(KVXWindowRestorationTest, QuitRecordsTheOpenWindowsInTheProgramsOwnDomain) {
    registerRecording("AboutPanel", std::nullopt, true);
    registerRecording("Closed", std::nullopt, false);
    registerRecording("Configuration", std::nullopt, true);
    // Only windows whose open-check returns true are written, in registration order, so "Closed"
    // is left out.
    restoration.saveOpenWindows();
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(*stored(), KVXValue(KVXArray{"AboutPanel", "Configuration"}));
    EXPECT_EQ(restoration.recordedWindows(), (std::vector<std::string>{"AboutPanel", "Configuration"}));
    // Not in the current-host scope, not in another program's domain.
    EXPECT_TRUE(services.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost).empty());
    EXPECT_TRUE(services.preferences->copyDomain("com.veltrax.demo.vantrelmenu", KVXPreferencesScope::AnyHost).empty());

    // A quit with no restorable window open leaves no record behind.
    restoration.unregisterWindow("AboutPanel");
    restoration.unregisterWindow("Configuration");
    // With no open window left, saving removes the key instead of writing an empty list, and it
    // logs nothing.
    restoration.saveOpenWindows();
    EXPECT_EQ(stored(), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXWindowRestorationTest, StartHandsEachRecordedWindowToItsOperationOnceAndClearsTheRecord) {
    registerRecording("AboutPanel");
    registerRecording("Configuration");
    // Holds an unknown identifier and a repeat; each known window is restored once, in recorded
    // order, and only the unknown one is logged.
    record(KVXArray{"Configuration", "Vanished", "AboutPanel", "Configuration"});
    restoration.restoreWindows();
    EXPECT_EQ(restored, (std::vector<std::string>{"Configuration", "AboutPanel"}));
    EXPECT_EQ(stored(), nullptr);
    // The unknown one: the delegate's error for failed restorations, one line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"Vanished\""), std::string::npos);
    EXPECT_NE(log.lines()[0].find("Received Resume restoration information for unknown window."), std::string::npos);
    EXPECT_NE(log.lines()[0].find("com.veltrax.library 9200"), std::string::npos);

    // Nothing recorded any more: the next start restores nothing.
    restored.clear();
    log.clear();
    // The first restore removed the key, so this one finds no record.
    restoration.restoreWindows();
    EXPECT_TRUE(restored.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXWindowRestorationTest, BadRecordsAreLoggedAndSkipped) {
    struct Case {
        const char* name;
        KVXValue record;
        std::vector<std::string> restored;
        std::vector<std::string> logged;  // one line containing each
    };
    const Case cases[] = {
        {"a text", KVXValue("AboutPanel"), {}, {"not a list"}},
        {"a dictionary", KVXValue(KVXDictionary{{"AboutPanel", true}}), {}, {"not a list"}},
        {"entries of other types",
         KVXValue(KVXArray{KVXValue(7), "AboutPanel", KVXValue(KVXArray{"Configuration"}), "", KVXValue(true)}),
         {"AboutPanel"},
         {"no text, ignored: 7", "no text, ignored: (", "no text, ignored: \"\"", "no text, ignored: true"}},
        {"an empty list", KVXValue(KVXArray{}), {}, {}},
    };
    // Registered once for all cases; each case writes a new record, and the null check after each
    // one shows that even a rejected record is removed.
    registerRecording("AboutPanel");
    registerRecording("Configuration");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restored.clear();
        log.clear();
        record(c.record);
        restoration.restoreWindows();
        EXPECT_EQ(restored, c.restored);
        EXPECT_EQ(log.lines().size(), c.logged.size());
        // Each fragment must appear in exactly one line, and the size check above rules out any
        // extra lines, so an empty list logs nothing.
        for (const auto& fragment : c.logged) EXPECT_EQ(linesContaining(fragment), 1u) << fragment;
        EXPECT_EQ(stored(), nullptr);
    }
}

TEST_F(KVXWindowRestorationTest, ALongRecordIsCutAndTheCutLogged) {
    KVXArray many;
    for (int i = 0; i < 100; ++i) {
        many.emplace_back("Window" + std::to_string(i));
        registerRecording("Window" + std::to_string(i));
    }
    record(many);
    restoration.restoreWindows();
    // Of 100 entries only the first 64, Window0 through Window63, reach their operations, and the
    // cut is reported in one line rather than one per dropped entry.
    ASSERT_EQ(restored.size(), KVXWindowRestoration::kMaximumWindows);
    EXPECT_EQ(restored.back(), "Window63");
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(linesContaining("more than 64 recorded windows"), 1u);
}

TEST_F(KVXWindowRestorationTest, AFailureAnsweredLaterOnTheRunLoopIsLoggedOnceWhenItArrives) {
    const KVXError refused{"com.veltrax.demo.test", 17, "The window's document is gone."};
    restoration.registerWindow(
        "Document",
        [this, refused](const std::string&, KVXWindowRestoration::Completion done) {
            // The answer arrives only after 0.5 s on the manual loop, so nothing is logged during
            // restoreWindows; advance(0.5) delivers it, and the repeated answer adds no second
            // line.
            loop->performAfterDelay(0.5, [done, refused] {
                done(refused);
                done(refused);  // a second answer counts for nothing
            });
        },
        nullptr);
    record(KVXArray{"Document"});
    restoration.restoreWindows();
    EXPECT_TRUE(log.lines().empty());
    loop->advance(0.5);
    ASSERT_EQ(log.lines().size(), 1u);
    // The line holds the quoted identifier, the error's description, and then its domain and code
    // in parentheses.
    EXPECT_NE(log.lines()[0].find("\"Document\": The window's document is gone. (com.veltrax.demo.test 17)"),
              std::string::npos);
}

TEST_F(KVXWindowRestorationTest, RegistrationsWithoutIdentifierOrOperationAreProgrammingErrors) {
    EXPECT_THROW(restoration.registerWindow(
                     "", [](const std::string&, KVXWindowRestoration::Completion) {}, nullptr),
                 std::logic_error);
    EXPECT_THROW(restoration.registerWindow("AboutPanel", nullptr, nullptr), std::logic_error);
}
