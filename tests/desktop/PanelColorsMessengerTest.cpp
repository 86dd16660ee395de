/*
 * Checks when PanelColorsMessenger hands colours to its sender. A record file named after the
 * panel process, in a genmon folder under the runtime folder, keeps what was last said and when.
 * Each update compares the current run against that record. A run-by-run table traces the rules, a
 * second test keeps two processes' records apart, and a third shows that an unreadable record
 * counts as nothing said.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "desktop/genmon/PanelColorsMessenger.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

namespace vantrel::strip {
// Lets GoogleTest print PanelColors as {"text", "background"} in failure messages. It is found by
// argument-dependent lookup, so it must live in the type's namespace.
inline void PrintTo(const PanelColors& colors, std::ostream* out) {
    *out << "{\"" << colors.text << "\", \"" << colors.background << "\"}";
}
}  // namespace vantrel::strip

namespace {

const PanelColors kDark{"#ffffff", "#1f1f24"};
const PanelColors kLight{"#000000", "#e6e6d9"};
// Default-constructed colours, standing for the panel theme's own colours.
const PanelColors kTheme{};

// A sender that records what it was given.
class RecordingSender {
public:
    // Every colour set passed to the sender, in call order.
    std::vector<PanelColors> sent;

    // The lambda captures this, so the recorder must outlive every call of the returned sender.
    PanelColorsMessenger::Sender sender() {
        return [this](const PanelColors& colors) { sent.push_back(colors); };
    }
};

}  // namespace

TEST(PanelColorsMessenger, SaysColorsWhenTheyAreNewToTheAgent) {
    // One panel's runs in a row: what each run sees, and what it says (nothing: no colours given).
    const struct {
        const char* name;
        PanelColors colors;
        // When false, nothing is said. As the next row shows, the first run after the agent
        // returns says the colours again.
        bool agentWriting;
        std::time_t now;
        std::vector<PanelColors> said;
    } runs[] = {
        {"the theme, nothing said before", kTheme, true, 1000, {}},
        {"a dark panel", kDark, true, 1001, {kDark}},
        {"the same a second later", kDark, true, 1002, {}},
        {"the same 59 s after", kDark, true, 1060, {}},
        {"the same a minute after", kDark, true, 1061, {kDark}},
        {"another colour", kLight, true, 1062, {kLight}},
        {"the agent gone", kLight, false, 1063, {}},
        {"the agent back", kLight, true, 1064, {kLight}},
        {"the first panel colour again", kDark, true, 1065, {kDark}},
        {"the clock set back", kDark, true, 900, {kDark}},
        {"the theme again", kTheme, true, 901, {kTheme}},
        {"the theme still", kTheme, true, 902, {}},
    };
    vantrel::test::TempDir runtime;
    // The process number 4242 becomes the record file's suffix, as the path check shows.
    const PanelColorsMessenger messenger(runtime.path() + "/vantrel", 4242);
    EXPECT_EQ(messenger.path(), runtime.path() + "/vantrel/genmon/colors.4242");
    // All runs share one messenger and its record, so each row depends on the rows before it. At
    // 1060 the last saying was at 1001, 59 s earlier, so nothing is said. At 1061 the gap reaches
    // 60 s and kDark is said again. At 900 the clock is behind the recorded 1065, which also
    // counts as new.
    for (const auto& run : runs) {
        RecordingSender recorder;
        messenger.update(run.colors, run.agentWriting, run.now, recorder.sender());
        EXPECT_EQ(recorder.sent, run.said) << run.name;
    }
}

TEST(PanelColorsMessenger, EachPanelProcessSaysItsOwn) {
    vantrel::test::TempDir runtime;
    // Messengers for processes 10 and 11 keep separate records. The second therefore says kDark
    // although the first just did, while the first's repeat one second later stays silent.
    const PanelColorsMessenger first(runtime.path() + "/vantrel", 10), second(runtime.path() + "/vantrel", 11);
    RecordingSender recorder;
    first.update(kDark, true, 50, recorder.sender());
    second.update(kDark, true, 50, recorder.sender());
    first.update(kDark, true, 51, recorder.sender());
    EXPECT_EQ(recorder.sent, (std::vector<PanelColors>{kDark, kDark}));
    EXPECT_TRUE(std::filesystem::exists(first.path()));
    EXPECT_TRUE(std::filesystem::exists(second.path()));
    // A process number of 0 is rejected with std::logic_error.
    EXPECT_THROW(PanelColorsMessenger(runtime.path(), 0), std::logic_error);
}

TEST(PanelColorsMessenger, ADamagedRecordCountsAsNothingSaid) {
    // These records lack the time, miss the line break, hold a time that is not a number, use
    // spaces instead of tabs, or hold stray bytes. After each, the first update must say the
    // colours and the second, one second later, must not. This shows that a valid record was
    // written in place of the damaged one.
    for (const char* record : {"", "#ffffff\t#1f1f24\n", "#ffffff\t#1f1f24\t50", "#ffffff\t#1f1f24\tsoon\n",
                               "#ffffff #1f1f24 50\n", "\xFF\xFE\n"}) {
        vantrel::test::TempDir runtime;
        const PanelColorsMessenger messenger(runtime.path() + "/vantrel", 12);
        runtime.write("vantrel/genmon/colors.12", record);
        RecordingSender recorder;
        messenger.update(kDark, true, 51, recorder.sender());
        messenger.update(kDark, true, 52, recorder.sender());
        EXPECT_EQ(recorder.sent, std::vector<PanelColors>{kDark}) << record;
    }
}
