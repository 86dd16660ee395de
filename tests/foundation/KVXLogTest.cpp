#include "foundation/KVXLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantrel;

namespace {

struct ExcerptCase {
    const char* label;
    std::string text;
    std::string excerpt;
};

TEST(KVXLog, ExcerptsAreShortOneLineAndValidUTF8) {
    const std::string e = "\xC3\xA9";  // U+00E9, two bytes
    const std::string longAscii(1 << 20, 'k');
    const ExcerptCase cases[] = {
        {"plain text stays", "MemoryTopic-ShowMenuGraph", "MemoryTopic-ShowMenuGraph"},
        {"empty", "", ""},
        {"exactly the limit", std::string(200, 'x'), std::string(200, 'x')},
        {"one byte over", std::string(201, 'x'), std::string(200, 'x') + "... (201 bytes)"},
        {"a mebibyte key", longAscii, std::string(200, 'k') + "... (1048576 bytes)"},
        {"controls escaped", "a\nb\tc\x1b[31m\x7f", "a\\x0Ab\\x09c\\x1B[31m\\x7F"},
        {"C1 controls escaped",
         "x\xC2\x9B"
         "1m",
         "x\\u009B1m"},
        {"non-UTF-8 bytes escaped", "\xFF\xC3(\xED\xA0\x80", "\\xFF\\xC3(\\xED\\xA0\\x80"},
        {"characters kept", "caf" + e + " \xE6\xBC\xA2 \xF0\x9F\x98\x80", "caf" + e + " \xE6\xBC\xA2 \xF0\x9F\x98\x80"},
        // 199 bytes of x, then a two-byte character that would end at byte 201.
        {"no character is cut", std::string(199, 'x') + e + "tail", std::string(199, 'x') + "... (205 bytes)"},
        // Escapes count as the bytes they take in the line.
        {"escapes count", std::string(100, '\n'),
         [] {
             std::string out;
             for (int i = 0; i < 50; ++i) out += "\\x0A";
             return out + "... (100 bytes)";
         }()},
    };
    for (const ExcerptCase& c : cases) {
        EXPECT_EQ(KVXLog::excerpt(c.text), c.excerpt) << c.label;
        EXPECT_LE(KVXLog::excerpt(c.text).size(), KVXLog::kExcerptBytes + 30) << c.label;
    }
}

// A clock the test moves by hand.
class ManualClock {
public:
    ManualClock() {
        previous_ = KVXLog::setClock([this] { return now; });
    }
    ~ManualClock() { KVXLog::setClock(std::move(previous_)); }
    double now = 1000;

private:
    KVXLog::Clock previous_;
};

TEST(KVXLog, LimitedLinesPerReasonAndMinuteThenACountOfTheDropped) {
    ManualClock clock;
    KVXLogCapture log;
    auto bad = [](int i) { return "bad code " + std::to_string(i) + "\n"; };
    for (int i = 0; i < 10000; ++i) KVXLog::writeLimited("Cells: bad code", bad(i));
    // Another reason has a window of its own.
    KVXLog::writeLimited("Bus: undecodable", "undecodable\n");
    ASSERT_EQ(log.lines().size(), KVXLog::kLinesPerWindow + 1);
    EXPECT_EQ(log.lines().front(), bad(0));
    EXPECT_EQ(log.lines()[KVXLog::kLinesPerWindow - 1], bad(KVXLog::kLinesPerWindow - 1));
    EXPECT_EQ(log.lines().back(), "undecodable\n");

    // Still inside the window: counted, not written.
    log.clear();
    clock.now += KVXLog::kWindowSeconds - 0.5;
    KVXLog::writeLimited("Cells: bad code", bad(10000));
    EXPECT_TRUE(log.lines().empty());

    // The window is over: the count of the dropped lines, then the line.
    clock.now += 0.5;
    KVXLog::writeLimited("Cells: bad code", bad(10001));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Cells: bad code: ... 9991 more dropped.\n", bad(10001)}));

    // A window without drops ends without a count.
    log.clear();
    clock.now += KVXLog::kWindowSeconds;
    KVXLog::writeLimited("Bus: undecodable", "again\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"again\n"});
}

TEST(KVXLog, ACaptureStartsWithFreshLimits) {
    ManualClock clock;
    {
        KVXLogCapture first;
        for (unsigned i = 0; i <= KVXLog::kLinesPerWindow; ++i) KVXLog::writeLimited("reason", "line\n");
        EXPECT_EQ(first.lines().size(), KVXLog::kLinesPerWindow);
    }
    KVXLogCapture second;
    KVXLog::writeLimited("reason", "line\n");
    EXPECT_EQ(second.lines(), std::vector<std::string>{"line\n"});
}

}  // namespace
