/*
 * Checks how program arguments are quoted into a desktop entry Exec line and read back. The
 * argument is quoted by DesktopEntryExec, then string-escaped and parsed by DesktopEntry, then
 * parsed into arguments again, and the result must be the original list. It also checks how
 * command lines are split, how field codes and escapes are handled, and which lines are refused
 * with a reason.
 */
#include <gtest/gtest.h>

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopEntryExec.h"

using namespace vantrel;

namespace {
// The arguments of an Exec line written into an entry file and read back.
std::optional<std::vector<std::string>> throughEntryFile(const std::string& line, std::string& reason) {
    // The line goes through the same string escaping a written entry file would use, so both
    // levels of escaping are exercised.
    const std::string text = "[Desktop Entry]\nExec=" + DesktopEntry::escapeString(line) + "\n";
    auto entry = DesktopEntry::parse(text, reason);
    if (!entry) return std::nullopt;
    auto value = entry->stringValue("Exec");
    if (!value) return std::nullopt;
    // Each step can fail and yield no value, and reason then holds the text of the parse that
    // failed.
    return DesktopEntryExec::parseArguments(*value, reason);
}
}  // namespace

TEST(DesktopEntryExec, ArgumentsRoundTripThroughAnEntryFile) {
    // An argument, its form on the command line, and its form in the file.
    const struct {
        std::string argument;
        std::string quoted;
        std::string inFile;
    } cases[] = {
        {"/usr/bin/plain", "/usr/bin/plain", "/usr/bin/plain"},
        {"/opt/with blanks/agent", "\"/opt/with blanks/agent\"", "\"/opt/with blanks/agent\""},
        {"/opt/say \"hi\"/agent", "\"/opt/say \\\"hi\\\"/agent\"", "\"/opt/say \\\\\"hi\\\\\"/agent\""},
        {"/opt/$HOME/agent", "\"/opt/\\$HOME/agent\"", "\"/opt/\\\\$HOME/agent\""},
        {"/opt/100%/agent", "/opt/100%%/agent", "/opt/100%%/agent"},
        {"/opt/100% sure/agent", "\"/opt/100%% sure/agent\"", "\"/opt/100%% sure/agent\""},
        {"/opt/back\\slash/agent", "\"/opt/back\\\\slash/agent\"", "\"/opt/back\\\\\\\\slash/agent\""},
        {"/opt/`tick`/agent", "\"/opt/\\`tick\\`/agent\"", "\"/opt/\\\\`tick\\\\`/agent\""},
        {"/opt/it's/agent", "\"/opt/it's/agent\"", "\"/opt/it's/agent\""},
        {"/opt/tab\there", "\"/opt/tab\there\"", "\"/opt/tab\\there\""},
        {"/opt/line\nfeed", "\"/opt/line\nfeed\"", "\"/opt/line\\nfeed\""},
        {"/opt/all \" $ % \\ `", "\"/opt/all \\\" \\$ %% \\\\ \\`\"", "\"/opt/all \\\\\" \\\\$ %% \\\\\\\\ \\\\`\""},
    };
    for (const auto& c : cases) {
        const std::string quoted = DesktopEntryExec::quoteArgument(c.argument);
        EXPECT_EQ(quoted, c.quoted) << c.argument;
        EXPECT_EQ(DesktopEntry::escapeString(quoted), c.inFile) << c.argument;
        std::string reason;
        // The empty argument checks that "" survives as an argument of its own after the program
        // and a flag.
        auto arguments = throughEntryFile(DesktopEntryExec::commandLine({c.argument, "--flag", ""}), reason);
        ASSERT_TRUE(arguments) << c.argument << ": " << reason;
        EXPECT_EQ(*arguments, (std::vector<std::string>{c.argument, "--flag", ""})) << c.argument;
    }
}

TEST(DesktopEntryExec, ReadsCommandLinesAsTheDesktopStartsThem) {
    // Field codes are dropped: standing alone they remove the whole argument, while inside one, as
    // in --file=%f, only the code goes. %% gives a single %, and inside quotes \$ loses its
    // backslash.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"prog", {"prog"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"/a b/prog\" \"x y\"", {"/a b/prog", "x y"}},
        {"prog %U", {"prog"}},
        {"prog %f --new-window %i %c %k", {"prog", "--new-window"}},
        {"prog --file=%f", {"prog", "--file="}},
        {"prog 50%%", {"prog", "50%"}},
        {"prog \"\\$HOME\"", {"prog", "$HOME"}},
        // Backslashes before other characters stay as written.
        {"prog \"a\\b\" c\\d", {"prog", "a\\b", "c\\d"}},
        {"prog \"\"", {"prog", ""}},
    };
    for (const auto& [line, expected] : cases) {
        std::string reason;
        auto arguments = DesktopEntryExec::parseArguments(line, reason);
        ASSERT_TRUE(arguments) << line << ": " << reason;
        EXPECT_EQ(*arguments, expected) << line;
    }
}

TEST(DesktopEntryExec, RefusesBrokenCommandLines) {
    // Refused are lines with no program, including an empty quoted one or a line that is only a
    // field code. So are an unclosed quote, an unknown or unfinished field code, and a field code
    // inside quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"", "no program"},
        {"   ", "no program"},
        {"%U", "no program"},
        {"\"\" arg", "no program"},
        {"\"/a b/prog", "not closed"},
        {"prog %z", "unknown field code"},
        {"prog %", "ends the line"},
        {"prog \"%f\"", "inside a quoted argument"},
    };
    for (const auto& [line, fragment] : cases) {
        std::string reason;
        EXPECT_FALSE(DesktopEntryExec::parseArguments(line, reason)) << line;
        // The reason is matched by a fragment it must contain.
        EXPECT_NE(reason.find(fragment), std::string::npos) << line << ": " << reason;
    }
}
