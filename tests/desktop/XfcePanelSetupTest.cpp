/*
 * Checks the pure steps that add genmon plugins to an Xfce panel, as a setup would run them.
 * First, active topics are chosen from an index text or a settings dictionary. Next, the panel's
 * plugin ids are read from xfconf's answer, and a plan gives free ids to topics no genmon command
 * shows yet. Last come the genmon settings and the panel CSS to write. Every step works on strings
 * or a Panel value, so each test builds its input by hand and compares the output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/genmon/XfcePanelSetup.h"

using namespace vantrel::strip;

namespace {

using Added = std::vector<std::pair<int, std::string>>;
using Ids = std::vector<int>;
using Topics = std::vector<std::string>;

}  // namespace

// Ids 1, 2 and 5 are in use and 9 has a type, so new plugins start at 10. MemoryTopic is skipped,
// since plugin 2 runs it, and the other topics take 10 and 11 in the order they were asked for.
TEST(XfcePanelSetup, AddsOnePluginPerTopicInOrderAfterTheIdsInUse) {
    XfcePanelSetup::Panel panel;
    panel.pluginIds = {1, 2, 5};
    // Id 9 sits in no panel, yet the expected ids start past it, so an id counts as taken once it
    // has a type.
    panel.types = {{1, "applicationsmenu"}, {2, "genmon"}, {5, "systray"}, {9, "clock"}};  // 9: in no panel
    // A quoted program path must still be read as showing MemoryTopic.
    panel.genmonCommands = {{2, "'/opt/vantrel/vantrel-strip' MemoryTopic"}};
    const auto plan = XfcePanelSetup::plan({"ProcessorTopic", "MemoryTopic", "NetworkTopic"}, panel);
    EXPECT_EQ(plan.added, (Added{{10, "ProcessorTopic"}, {11, "NetworkTopic"}}));
    EXPECT_EQ(plan.pluginIds, (Ids{1, 2, 5, 10, 11}));
    EXPECT_EQ(plan.alreadyShown, (Topics{"MemoryTopic"}));

    // Run again on the panel it made: nothing to add.
    panel.pluginIds = plan.pluginIds;
    // Writes the plan back the way a setup would, with unquoted commands, so the second plan must
    // recognize that form as well as the quoted one.
    for (const auto& [id, topic] : plan.added) {
        panel.types[id] = "genmon";
        panel.genmonCommands[id] = "vantrel-strip " + topic;
    }
    const auto again = XfcePanelSetup::plan({"ProcessorTopic", "MemoryTopic", "NetworkTopic"}, panel);
    EXPECT_TRUE(again.added.empty());
    EXPECT_EQ(again.pluginIds, plan.pluginIds);

    // An empty panel starts at 1; a topic listed twice gets one plugin.
    const auto fresh = XfcePanelSetup::plan({"DiskTopic", "DiskTopic"}, {});
    EXPECT_EQ(fresh.added, (Added{{1, "DiskTopic"}}));
}

// A command names a topic only when its program's base name is vantrel-strip and a topic follows.
// The path may be quoted and contain spaces, and extra blanks are ignored. An option, no argument,
// another program or an empty command give no topic.
TEST(XfcePanelSetup, ReadsTheTopicOfAGenmonCommand) {
    const struct {
        const char* command;
        std::optional<std::string> topic;
    } cases[] = {
        {"vantrel-strip ProcessorTopic", "ProcessorTopic"},
        {"/usr/bin/vantrel-strip  MemoryTopic ", "MemoryTopic"},
        {"'/home/a b/vantrel-strip' DiskTopic", "DiskTopic"},
        {"sensors-strip ProcessorTopic", std::nullopt},
        {"vantrel-strip --attach plasma", std::nullopt},
        {"vantrel-strip", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(XfcePanelSetup::topicOfCommand(c.command), c.topic) << c.command;
}

// The index has one tab-separated line per topic, topic first, and is used when it parses.
// Otherwise the settings' "-IsActive" keys that are true are used.
TEST(XfcePanelSetup, ActiveTopicsComeFromTheIndexElseTheSettings) {
    const std::string index =
        "MemoryTopic\tMemory\t/run/m.png\t40\t22\t1\t\nProcessorTopic\tProcessor\t/run/p.png\t40\t22\t1\t\n";
    EXPECT_EQ(XfcePanelSetup::activeTopics(index, ""), (Topics{"MemoryTopic", "ProcessorTopic"}));
    const std::string settings =
        "<dict><key>NetworkTopic-IsActive</key>\n\t<true/><key>SensorTopic-IsActive</key><false/>"
        "<key>ProcessorTopic-IsActive</key><true/></dict>";
    // NetworkTopic comes first in the text but second in the result, so without a stored order the
    // result is not the order of the keys.
    EXPECT_EQ(XfcePanelSetup::activeTopics("", settings), (Topics{"ProcessorTopic", "NetworkTopic"}));
    // With the index unreadable and no active keys, the fallback is ProcessorTopic then
    // MemoryTopic.
    EXPECT_EQ(XfcePanelSetup::activeTopics("damaged", "<dict/>"), (Topics{"ProcessorTopic", "MemoryTopic"}));
    // The stored order: listed topics first (inactive or unknown ones left
    // out), the others after them.
    const std::string ordered = settings +
                                "<key>DiskTopic-IsActive</key><true/>"
                                "<key>MenuBarLayoutTopic-BarItemOrder</key> <array><string>DiskTopic</string>"
                                "<string>SensorTopic</string><string>NoSuchTopic</string>"
                                "<string>NetworkTopic</string></array>";
    // The BarItemOrder array gives DiskTopic, SensorTopic (inactive, dropped), NoSuchTopic
    // (dropped) and NetworkTopic. The active ProcessorTopic, which the array leaves out, follows
    // them.
    EXPECT_EQ(XfcePanelSetup::activeTopics("", ordered), (Topics{"DiskTopic", "NetworkTopic", "ProcessorTopic"}));
}

TEST(XfcePanelSetup, ParsesXfconfAnswersAndWritesGenmonSettings) {
    // Only the numbers after xfconf's header line are taken. A "does not exist" answer or an empty
    // answer gives no ids.
    EXPECT_EQ(XfcePanelSetup::parseIdArray("Value is an array with 3 items:\n\n1\n2\n15\n"), (Ids{1, 2, 15}));
    EXPECT_EQ(XfcePanelSetup::parseIdArray("Property \"/panels/panel-1/plugin-ids\" does not exist\n"), Ids{});
    EXPECT_EQ(XfcePanelSetup::parseIdArray(""), Ids{});

    // The apostrophe in the path must survive quoting, which the read-back below confirms.
    const std::string rc = XfcePanelSetup::genmonSettings("/opt/it's/vantrel-strip", "NetworkTopic");
    EXPECT_NE(rc.find("\nUseLabel=0\n"), std::string::npos);
    EXPECT_NE(rc.find("\nUpdatePeriod=1000\n"), std::string::npos);
    // The command reads back as the topic it shows.
    EXPECT_EQ(XfcePanelSetup::topicOfCommand(XfcePanelSetup::commandOfSettings(rc)), "NetworkTopic");
    // Settings without a command give an empty command.
    EXPECT_EQ(XfcePanelSetup::commandOfSettings("[x]\nText=\n"), "");
}

// std::nullopt means the CSS already has the rule and needs no write. Otherwise the user's CSS is
// kept first, followed by a blank line and the rule.
TEST(XfcePanelSetup, TheButtonRuleIsAddedOnceAndKeepsTheUsersRules) {
    const auto first = XfcePanelSetup::withTransparentButtons("");
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("button.genmon_imagebutton:hover"), std::string::npos);
    EXPECT_NE(first->find("background: none"), std::string::npos);
    EXPECT_EQ(XfcePanelSetup::withTransparentButtons(*first), std::nullopt);

    const std::string own = "window { color: red; }";
    const auto added = XfcePanelSetup::withTransparentButtons(own);
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->starts_with(own + "\n\n"));
    EXPECT_EQ(XfcePanelSetup::withTransparentButtons(*added), std::nullopt);
}
