/*
 * Tests the text that the panel's generic-monitor command prints. escapeMarkup turns markup
 * characters into entities and drops or replaces bad bytes. forEntry joins a strip's image, its
 * menu command and its tool tip into one line. startAgentCommand and forAbsence cover the case
 * where no strip can be shown. forTopic reads the runtime folder's index and picks one of these
 * outputs. The expected strings fix the exact tags (<img>, <click>, <tool>, <txt>, <txtclick>), so
 * any change to their order or to the escaping fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/genmon/GenmonOutput.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

namespace {

constexpr std::string_view kProcessorMenu =
    "dbus-send --session --type=method_call --dest=com.veltrax.demo.vantrelmenu /Strips "
    "com.veltrax.demo.vantrelmenu.Strips.PopUpMenu string:ProcessorTopic int32:0 int32:0 string:pointer";

// Returns the text between the first open and the next close after it. A missing tag returns a
// "(no …)" marker instead of throwing, so a failed EXPECT_EQ still prints a readable message. For
// example, between("<a>x</a>", "<a>", "</a>") finds start 0 and end 4, then returns substr(3, 4 -
// 0 - 3) = "x".
std::string between(const std::string& text, std::string_view open, std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return "(no " + std::string(open) + ")";
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) return "(no " + std::string(close) + ")";
    return text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

TEST(GenmonOutput, MarkupCharactersBecomeEntitiesAndBadBytesGoAway) {
    // Each pair is an input and its expected output. Tab and newline survive, while the other
    // control bytes (bell, escape, delete, carriage return, NUL) are dropped with nothing in their
    // place. Each byte of an invalid or incomplete sequence becomes its own three-byte
    // replacement, so the three-byte surrogate case yields three replacements and the four-byte
    // too-high case yields four. An existing entity is escaped again, because the input is taken
    // as plain text. The stray-byte case shows that escaping carries on after a replacement.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"User: 12%", "User: 12%"},
        {"a & b", "a &amp; b"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &apos;single&apos;"},
        {"&amp;", "&amp;amp;"},
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {"bell\x07 escape\x1b[0m del\x7f cr\r", "bell escape[0m del cr"},
        {std::string_view("nul\0byte", 8), "nulbyte"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"stray \x80<", "stray \xEF\xBF\xBD&lt;"},
    };
    // The input is streamed into the failure message, so a failing case names itself.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(GenmonOutput::escapeMarkup(text), escaped) << text;
}

TEST(GenmonOutput, AStripShowsItsImageOpensItsMenuAndShowsItsValues) {
    const StripEntry entry{"ProcessorTopic",
                           "Processor",
                           "/run/user/1000/vantrel/strips/strip-00-ProcessorTopic-0000000042-100.png",
                           200,
                           22,
                           1,
                           "User: 12% <5 s>\nSystem & nice: 3%"};
    // One strip's whole line: the image path inside <img>, the PopUpMenu call naming the topic
    // inside <click>, the escaped tool tip inside <tool>, then a single newline. The tool tip's
    // own newline is kept.
    EXPECT_EQ(GenmonOutput::forEntry(entry),
              "<img>/run/user/1000/vantrel/strips/strip-00-ProcessorTopic-0000000042-100.png</img><click>" +
                  std::string(kProcessorMenu) + "</click><tool>User: 12% &lt;5 s&gt;\nSystem &amp; nice: 3%</tool>\n");

    // No values (the item's menu is open): an empty tool tip, which takes
    // the plugin's away instead of covering the menu with the title.
    StripEntry menuOpen = entry;
    menuOpen.tooltip.clear();
    EXPECT_NE(GenmonOutput::forEntry(menuOpen).find("<tool></tool>"), std::string::npos);
}

TEST(GenmonOutput, OnlyTopicNamesGoIntoTheMenuCommand) {
    EXPECT_EQ(GenmonOutput::popUpMenuCommand("ProcessorTopic"), kProcessorMenu);
    // The topic becomes part of a shell command. An empty name, or one with a space, shell
    // metacharacter, backtick, quote or newline, must therefore raise std::logic_error instead of
    // producing a command.
    for (std::string_view topic : {"", "Processor Topic", "a;reboot", "$(id)", "T`x`", "Topic\n", "Topic'"})
        EXPECT_THROW(GenmonOutput::popUpMenuCommand(topic), std::logic_error) << topic;
}

TEST(GenmonOutput, TheAgentIsStartedFromBesideThisProgramOrFromThePath) {
    // The temporary folder holds three candidates: an executable agent, a non-executable file with
    // the same name, and an executable agent under a folder whose name contains a single quote.
    vantrel::test::TempDir bundle;
    const std::string agent = bundle.write("MacOS/vantrel-menu", "#!/bin/sh\n");
    bundle.write("plain/vantrel-menu", "not a program");
    const std::string quoted = bundle.write("it's here/vantrel-menu", "#!/bin/sh\n");
    ::chmod(agent.c_str(), 0755);
    ::chmod(quoted.c_str(), 0755);

    // A usable agent beside the program comes back single-quoted, ready to be used as one shell
    // word.
    EXPECT_EQ(GenmonOutput::startAgentCommand(bundle.path() + "/MacOS"), "'" + agent + "'");
    // A quote inside the path is written as '\'' (close, escaped quote, reopen), so the folder
    // "it's here" stays a single shell word.
    EXPECT_EQ(GenmonOutput::startAgentCommand(bundle.path() + "/it's here"),
              "'" + bundle.path() + "/it'\\''s here/vantrel-menu'");
    // A non-executable file, a folder without the agent, and an empty folder argument all fall
    // back to the bare name, which the shell looks up on PATH.
    EXPECT_EQ(GenmonOutput::startAgentCommand(bundle.path() + "/plain"), "vantrel-menu");
    EXPECT_EQ(GenmonOutput::startAgentCommand(bundle.path() + "/nowhere"), "vantrel-menu");
    EXPECT_EQ(GenmonOutput::startAgentCommand(""), "vantrel-menu");
}

TEST(GenmonOutput, WithoutTheItemATextSaysSoAndAClickStartsTheAgent) {
    // Both kinds of absence share one layout: a one-line text whose click starts the agent, with
    // no image and no menu click. Only the wording differs.
    for (auto absence : {GenmonOutput::Absence::AgentNotRunning, GenmonOutput::Absence::NoItem}) {
        const std::string output = GenmonOutput::forAbsence("MemoryTopic", absence, "'/opt/v/vantrel-menu'");
        EXPECT_EQ(output.find("<img>"), std::string::npos) << output;
        EXPECT_EQ(output.find("<click>"), std::string::npos) << output;
        EXPECT_EQ(between(output, "<txtclick>", "</txtclick>"), "'/opt/v/vantrel-menu'");
        const std::string text = between(output, "<txt>", "</txt>");
        EXPECT_NE(text.find("Vantrel"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "the panel text is one line: " << text;
        const std::string tooltip = between(output, "<tool>", "</tool>");
        // For NoItem, both the text and the tool tip must name the missing topic. For
        // AgentNotRunning, only the text's wording is checked.
        if (absence == GenmonOutput::Absence::NoItem) {
            EXPECT_NE(text.find("MemoryTopic"), std::string::npos) << text;
            EXPECT_NE(tooltip.find("MemoryTopic"), std::string::npos) << tooltip;
        } else {
            EXPECT_NE(text.find("not running"), std::string::npos) << text;
        }
    }
}

// What the command prints for the state of the runtime folder.
TEST(GenmonOutput, ForATopicFollowsTheRuntimeFolder) {
    vantrel::test::TempDir runtime;
    // The folder handed to forTopic. The image file under it really exists, so the index line
    // pointing to it can pass the check that the image is present.
    const std::string folder = runtime.path() + "/vantrel";
    const std::string image = runtime.write("vantrel/strips/strip-00-ProcessorTopic-0000000001-100.png", "png");
    // A valid index line for the wanted topic: topic, title, image path, two whole numbers, scale
    // and tool tip, separated by tabs and ended by a newline.
    const std::string line = "ProcessorTopic\tProcessor\t" + image + "\t30\t22\t1\tUser: 1%\n";
    // The same line pointing at an image that was never written, so the entry must be rejected
    // even though the line itself is well formed.
    const std::string gone = "ProcessorTopic\tProcessor\t" + folder + "/strips/gone.png\t30\t22\t1\tUser: 1%\n";
    const std::string strip = "<img>" + image + "</img>";
    // A missing folder or missing index means the agent is not running. An index without a usable
    // line for the topic means there is no item; this covers empty, damaged and break-less lines
    // and a removed image.
    enum class Shown { Strip, NotRunning, NoItem };
    const struct {
        const char* name;
        std::optional<std::string> index;  // the index file's text; none: no file
        bool withFolder;
        Shown shown;
    } cases[] = {
        {"no runtime folder", line, false, Shown::NotRunning},
        {"no index", std::nullopt, true, Shown::NotRunning},
        {"the item", "MemoryTopic\tMemory\t" + image + "\t30\t22\t1\t\n" + line, true, Shown::Strip},
        {"another item only", "MemoryTopic\tMemory\t" + image + "\t30\t22\t1\t\n", true, Shown::NoItem},
        {"an empty index", "", true, Shown::NoItem},
        {"a damaged index", "\x01\x02\tProcessorTopic\t\t\n\xFF\xFE", true, Shown::NoItem},
        {"the item's line cut", line.substr(0, line.size() - 1), true, Shown::NoItem},
        {"an image already removed", gone, true, Shown::NoItem},
    };
    for (const auto& c : cases) {
        // The index is removed before each case, so the previous case's file cannot carry over.
        // Cases with no index text leave it absent.
        std::remove((folder + "/strips/index").c_str());
        if (c.index) runtime.write("vantrel/strips/index", *c.index);
        // The third argument is a folder with no agent in it, so every fallback click must be the
        // bare agent name checked below.
        const std::string output = GenmonOutput::forTopic(
            "ProcessorTopic", c.withFolder ? std::optional(folder) : std::nullopt, runtime.path() + "/nowhere");
        switch (c.shown) {
            case Shown::Strip:
                // The strip output must start with the image tag, at position 0.
                EXPECT_EQ(output.find(strip), 0u) << c.name << ": " << output;
                break;
            case Shown::NotRunning:
                EXPECT_NE(between(output, "<txt>", "</txt>").find("not running"), std::string::npos)
                    << c.name << ": " << output;
                break;
            case Shown::NoItem:
                EXPECT_NE(between(output, "<txt>", "</txt>").find("no ProcessorTopic"), std::string::npos)
                    << c.name << ": " << output;
                break;
        }
        // Every case without a strip must offer the click that starts the agent.
        if (c.shown != Shown::Strip) {
            EXPECT_EQ(between(output, "<txtclick>", "</txtclick>"), "vantrel-menu") << c.name;
        }
    }
}
