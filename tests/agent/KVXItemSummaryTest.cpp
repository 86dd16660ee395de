// The figures of a tray's square icon: at most four characters, so that they
// read at 16 pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "agent/KVXMonitorItem.h"

using namespace vantrel;

TEST(KVXItemSummary, AmountsFitInFourCharacters) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.0k"},
        {1234, "1.2k"},
        {9949, "9.9k"},
        {9950, "10k"},  // rounds to two figures: no "10.0k"
        {999499, "999k"},
        {999500, "1.0M"},  // a thousand k is the next unit
        {1200000, "1.2M"},
        {120000000, "120M"},
        {5000000000000ull, "5.0T"},
        {UINT64_MAX, "18E"},
    };
    for (const auto& c : cases) {
        const std::string text = KVXMonitorItem::compactAmount(c.bytes);
        EXPECT_EQ(text, c.text) << c.bytes;
        EXPECT_LE(text.size(), 4u) << c.bytes;
    }
}

TEST(KVXItemSummary, SharesAreWholePercentagesWithinTheRange) {
    const struct {
        double share;
        const char* text;
    } cases[] = {
        {0, "0%"}, {0.004, "0%"}, {0.42, "42%"}, {0.996, "100%"}, {1, "100%"}, {1.7, "100%"}, {-0.2, "0%"}, {NAN, "--"},
    };
    for (const auto& c : cases) EXPECT_EQ(KVXMonitorItem::compactPercentage(c.share), c.text) << c.share;
}
