/*
 * Checks the desktop entry parser: which lines it accepts and how it reads values from the
 * [Desktop Entry] group, which texts it refuses with a reason, and that the output of escapeString
 * reads back unchanged.
 */
#include <gtest/gtest.h>

#include "platform/linux/DesktopEntry.h"

using namespace vantrel;

TEST(DesktopEntry, ReadsTheEntryGroupOnly) {
    std::string reason;
    auto entry = DesktopEntry::parse(
        "# comment\r\n\n[Desktop Entry]\r\nName = Spaced \nName[de]=Lokal\nComment=a\\sb\\nc\\td\\\\e\\;f\n"
        "Hidden=true\nTerminal=yes\n[Desktop Action X]\nExec=/other\n",
        reason);
    ASSERT_TRUE(entry) << reason;
    // Blanks around "=" are not part of the value; those at its end are.
    EXPECT_EQ(entry->stringValue("Name"), "Spaced ");
    EXPECT_EQ(entry->stringValue("Comment"), "a b\nc\td\\e\\;f");
    EXPECT_EQ(entry->booleanValue("Hidden"), true);
    // Only true and false count as booleans, so yes gives no value. Keys of other groups, like
    // Exec under the action group, are not seen.
    EXPECT_EQ(entry->booleanValue("Terminal"), std::nullopt);
    EXPECT_EQ(entry->stringValue("Exec"), std::nullopt);
    EXPECT_EQ(entry->stringValue("Missing"), std::nullopt);
}

TEST(DesktopEntry, RefusesTextThatBreaksTheFileRules) {
    // The entry group must be the first group and come before any key, and a second entry group or
    // a repeated key is refused. Bad lines, including keys with an underscore or an open bracket,
    // are reported by line number, and values must be valid UTF-8.
    const std::pair<std::string, const char*> cases[] = {
        {"", "[Desktop Entry] group"},
        {"# only a comment\n", "[Desktop Entry] group"},
        {"Name=x\n[Desktop Entry]\n", "[Desktop Entry] group"},
        {"[Other]\n[Desktop Entry]\nName=x\n", "[Desktop Entry] group"},
        {"[Desktop Entry]\nName=x\n[Desktop Entry]\n", "second [Desktop Entry]"},
        {"[Desktop Entry]\nName=x\nName=y\n", "given twice"},
        {"[Desktop Entry]\njust words\n", "line 2"},
        {"[Desktop Entry]\n=value\n", "line 2"},
        {"[Desktop Entry]\nKey_1=value\n", "line 2"},
        {"[Desktop Entry]\nName[=x\n", "line 2"},
        {"[Desktop Entry\nName=x\n", "line 1"},
        {"[Desktop Entry]\nName=\xff\n", "UTF-8"},
    };
    for (const auto& [text, fragment] : cases) {
        std::string reason;
        EXPECT_FALSE(DesktopEntry::parse(text, reason)) << text;
        EXPECT_NE(reason.find(fragment), std::string::npos) << text << ": " << reason;
    }
}

TEST(DesktopEntry, StringValuesRoundTrip) {
    const char* cases[] = {"plain", " leading blank", "tab\tand\nline\rfeed", "back\\slash\\s", "trailing \\"};
    for (const char* text : cases) {
        std::string reason;
        auto entry = DesktopEntry::parse("[Desktop Entry]\nComment=" + DesktopEntry::escapeString(text) + "\n", reason);
        ASSERT_TRUE(entry) << text << ": " << reason;
        EXPECT_EQ(entry->stringValue("Comment"), text);
    }
}
