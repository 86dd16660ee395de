/*
 * Tests that KVXPropertyList writes values as XML text and reads them back, and how it refuses bad
 * input. toXML returns an optional text and fromXML an optional value. fromXML logs one line for
 * each failure, while fromXMLQuietly logs nothing and reports the reason through a string
 * argument. KVXLogCapture counts the log lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"

using namespace vantrel;

// Each value type appears once, with edge values: the largest 64-bit integer, the smallest normal
// double, XML special characters, an empty string, the bytes 0 and 255, a negative date, and empty
// nested containers.
TEST(KVXPropertyList, EveryTypeRoundTrips) {
    KVXValue value(KVXDictionary{
        {"bool", true},
        {"false", false},
        {"int", -5},
        {"big", 9223372036854775807LL},
        {"real", 0.1},
        {"missing", 2.2250738585072014e-308},
        {"string", "a<&>\"'é \t\n"},
        {"empty", ""},
        {"data", KVXData{0, 1, 2, 255}},
        {"date", KVXDate{-100.0}},
        {"array", KVXArray{1, "two", KVXArray{}, KVXDictionary{}}},
        {"dict", KVXDictionary{{"nested", KVXDictionary{{"x", 1.5}}}}},
    });
    auto xml = KVXPropertyList::toXML(value);
    ASSERT_TRUE(xml);
    auto back = KVXPropertyList::fromXML(*xml);
    ASSERT_TRUE(back);
    // Equality after the round trip shows that no precision or escaping was lost. description() is
    // printed only when the values differ.
    EXPECT_EQ(*back, value) << back->description();

    // The top-level value need not be a dictionary: a number, a string and an array round-trip as
    // well.
    for (const KVXValue& scalar : {KVXValue(42), KVXValue("x"), KVXValue(KVXArray{true})}) {
        auto text = KVXPropertyList::toXML(scalar);
        ASSERT_TRUE(text);
        EXPECT_EQ(KVXPropertyList::fromXML(*text), scalar);
    }
}

TEST(KVXPropertyList, NullCannotBeWritten) {
    KVXLogCapture log;
    // A null value anywhere, here inside an array, makes the whole write fail with one log line.
    EXPECT_FALSE(KVXPropertyList::toXML(KVXValue(KVXArray{1, KVXValue()})));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(KVXPropertyList, MalformedInputGivesNullAndOneLogLine) {
    const std::string valid = *KVXPropertyList::toXML(KVXValue(KVXDictionary{{"a", KVXArray{1, 2}}, {"b", "x"}}));
    std::string deep;
    // A thousand unclosed arrays, nested deeper than the parser accepts.
    for (int i = 0; i < 1000; ++i) deep += "<array>";
    const std::string nul(1, '\0');
    const std::string zeros(16, '\0');
    // This is the position of "<string>". Adding 8 skips the eight-character tag, and adding 9
    // lands just past the "x". The first two cases therefore replace x with "x\0y" and with
    // sixteen NULs.
    const std::size_t string = valid.find("<string>x</string>");
    ASSERT_NE(string, std::string::npos);
    const std::size_t middle = valid.size() / 2;
    const std::string cases[] = {
        // What a crash can leave in a file: NUL bytes inside a string, inside a
        // key, over or between the tags, at the end, or everywhere.
        valid.substr(0, string + 8) + "x" + nul + "y" + valid.substr(string + 9),
        valid.substr(0, string + 8) + zeros + valid.substr(string + 9),
        valid.substr(0, valid.find("<key>a") + 5) + nul + valid.substr(valid.find("<key>a") + 5),
        valid.substr(0, middle) + zeros + valid.substr(middle),
        valid.substr(0, middle) + zeros + valid.substr(middle + zeros.size()),
        valid + nul,
        std::string(valid.size(), '\0'),
        "",
        "not xml at all",
        "<plist><dict><integer>1</integer></dict></plist>",
        "<plist version=\"1.0\"><integer>1</plist>",
        "<plist><dict><key>a</key><integer>1",
        "<?xml version=\"1.0\"?><plist><string>\xff\xfe</strin",
        "<plist>" + deep + "</plist>",
        valid.substr(0, middle),
        valid.substr(0, valid.size() - 12),
    };
    for (const auto& text : cases) {
        KVXLogCapture log;
        // Each bad text must give no value and exactly one log line, never zero and never several.
        EXPECT_FALSE(KVXPropertyList::fromXML(text, "test")) << text.substr(0, 60);
        EXPECT_EQ(log.lines().size(), 1u) << text.substr(0, 60);
    }
}

TEST(KVXPropertyList, QuietParsingTellsTheReasonWithoutALogLine) {
    const std::string valid = *KVXPropertyList::toXML(KVXValue(KVXDictionary{{"a", KVXArray{1, 2}}, {"b", "x"}}));
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<array>";
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each reason starts with a fixed text. One byte over kMaximumInputSize is refused. The HTML
    // case adds its length in bytes: 6+6+5+7+7 gives 31.
    const std::vector<Case> cases = {
        {"", "the property list is empty"},
        {std::string(KVXPropertyList::kMaximumInputSize + 1, ' '), "the property list is larger than 16777216 bytes"},
        {valid + std::string(1, '\0'), "the property list holds a NUL byte"},
        {"<plist>" + deep + "</plist>", "the property list is nested too deeply"},
        {"<html><body>hello</body></html>", "not a well-formed XML property list (31 bytes)"},
        {valid.substr(0, valid.size() / 2), "not a well-formed XML property list"},
    };
    KVXLogCapture log;
    for (const Case& c : cases) {
        // The marker proves that a failure overwrites the reason.
        std::string reason = "unchanged";
        EXPECT_FALSE(KVXPropertyList::fromXMLQuietly(c.text, reason)) << c.reason;
        // Only the start is compared, so a reason may carry more detail after the fixed text.
        EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    }
    // A successful parse clears the reason, so "left over" must become empty.
    std::string reason = "left over";
    auto value = KVXPropertyList::fromXMLQuietly(valid, reason);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("b") ? value->find("b")->stringValue() : "", "x");
    EXPECT_EQ(reason, "");
    // No quiet call, failed or successful, wrote to the log.
    EXPECT_TRUE(log.lines().empty());
}

TEST(KVXPropertyList, EveryTruncationOfAValidListIsHandled) {
    const std::string valid = *KVXPropertyList::toXML(
        KVXValue(KVXDictionary{{"a", KVXArray{1, 2.5, "s"}}, {"d", KVXData{1, 2, 3}}, {"t", true}}));
    // A prefix either fails with one log line or, where the parser is lenient
    // about a missing end, yields a value; it never crashes (sanitizers watch).
    std::size_t refused = 0;
    KVXLogCapture log;
    // Every prefix is parsed, from the empty one up to the one a single byte short of the whole
    // text.
    for (std::size_t n = 0; n < valid.size(); ++n)
        if (!KVXPropertyList::fromXML(std::string_view(valid).substr(0, n))) ++refused;
    // The log holds as many lines as there were refusals: one line for each refused prefix and
    // none for the accepted ones.
    EXPECT_EQ(log.lines().size(), refused);
    // More than half of all prefixes must be refused, which limits how lenient the parser may be.
    EXPECT_GT(refused, valid.size() / 2);
    EXPECT_TRUE(KVXPropertyList::fromXML(valid));
}
