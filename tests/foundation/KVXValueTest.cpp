/*
 * Checks KVXValue's typed accessors: a bool reads as the number 1, a string is never a number, and
 * asking for another type gives an empty result instead of failing.
 */
#include <gtest/gtest.h>

#include "foundation/KVXValue.h"

using namespace vantrel;

TEST(KVXValue, BoolAnswersAsNumberButStringDoesNot) {
    EXPECT_TRUE(KVXValue(true).isNumber());
    EXPECT_EQ(KVXValue(true).integerValue(), 1);
    EXPECT_FALSE(KVXValue("5").isNumber());
    EXPECT_EQ(KVXValue("5").integerValue(), 0);
    // 2.9 gives 2, so doubles are truncated; 1e300 is past the int64 range and clamps to
    // INT64_MAX.
    EXPECT_EQ(KVXValue(2.9).integerValue(), 2);
    EXPECT_EQ(KVXValue(1e300).integerValue(), INT64_MAX);
    EXPECT_TRUE(KVXValue().isNull());
}

TEST(KVXValue, TypedAccessOfAnotherTypeIsEmpty) {
    KVXValue number(3);
    EXPECT_TRUE(number.stringValue().empty());
    EXPECT_TRUE(number.arrayValue().empty());
    EXPECT_EQ(number.find("x"), nullptr);
    KVXValue dict(KVXDictionary{{"a", KVXValue(KVXArray{1, "two"})}});
    ASSERT_NE(dict.find("a"), nullptr);
    EXPECT_EQ(dict.description(), R"({"a" = (1, "two")})");
}
