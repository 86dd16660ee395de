/*
 * Checks that version parsing accepts one to four dot-separated groups of at most nine digits and
 * rejects anything else. It also checks that comparison treats each group as a number and counts
 * groups that are absent as zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/KVXVersionNumber.h"

using namespace vantrel;

TEST(VersionNumberTest, AcceptsOneToFourGroupsOfAtMostNineDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    // "1000000000" has ten digits and fails; signs, spaces, commas, letters, empty groups and
    // non-ASCII characters each fail as well.
    const std::vector<Case> cases = {
        {"2", true},     {"2.9", true},   {"2.9.3", true},      {"1.2.3.4", true},     {"999999999", true},
        {"0.0", true},   {"", false},     {"1.2.3.4.5", false}, {"1000000000", false}, {"2.", false},
        {".2", false},   {"2..9", false}, {"2.9a", false},      {"-2.9", false},       {"+2", false},
        {" 2.9", false}, {"2.9 ", false}, {"2,9", false},       {"2.9.3b1", false},    {"٢.٩", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KVXVersionNumber::parse(c.text).has_value(), c.valid);
    }
}

TEST(VersionNumberTest, ComparesGroupByGroupAsNumbers) {
    struct Case {
        const char* left;
        const char* right;
        int order;  // -1: left older, 0: equal, 1: left newer
    };
    const std::vector<Case> cases = {
        {"2.10", "2.9", 1}, {"3.0", "2.9.3", 1}, {"2.5", "2.5.0", 0},       {"2.5.0.0", "2.5", 0}, {"2.9", "2.9.3", -1},
        {"10", "9.99", 1},  {"2.09", "2.9", 0},  {"1.2.3.5", "1.2.3.4", 1}, {"999999999", "1", 1}, {"0.0.0.1", "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        auto left = KVXVersionNumber::parse(c.left);
        auto right = KVXVersionNumber::parse(c.right);
        ASSERT_TRUE(left && right);
        // All three operators are checked, so in each case exactly one of them must be true.
        EXPECT_EQ(*left < *right, c.order < 0);
        EXPECT_EQ(*left == *right, c.order == 0);
        EXPECT_EQ(*left > *right, c.order > 0);
    }
}
