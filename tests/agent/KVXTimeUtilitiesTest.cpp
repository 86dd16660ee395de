/*
 * Tests for localizedTextRepresentationForTimeInterval, which spells a count of seconds out in
 * days, hours, minutes and seconds. The cases show the rules: the value is cut to whole seconds,
 * zero units are left out, and at most three units appear, largest first. Singular phrases end
 * with a space and the last plural "seconds" does not. Values beyond the integer range are
 * clamped, and each phrase is looked up in the main bundle's strings table.
 */
#include "agent/KVXTimeUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

struct IntervalCase {
    double seconds;
    const char* text;
};

// PrintTo makes gtest name each parameter by its seconds in test output.
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class KVXTimeUtilitiesTest : public ::testing::TestWithParam<IntervalCase> {
protected:
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
};

TEST_P(KVXTimeUtilitiesTest, SpellsOutTheWholeSeconds) {
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(GetParam().seconds), GetParam().text);
}

// These cases show truncation: 1.9 reads as 1 second. A negative value gets one minus sign in
// front, even -0.5, which cuts to "-0 seconds". 90061 seconds loses its last second because of the
// three-unit limit.
INSTANTIATE_TEST_SUITE_P(
    Intervals, KVXTimeUtilitiesTest,
    ::testing::Values(IntervalCase{0, "0 seconds"}, IntervalCase{1, "1 second "}, IntervalCase{1.9, "1 second "},
                      IntervalCase{59, "59 seconds"}, IntervalCase{60, "1 minute "},
                      IntervalCase{61, "1 minute 1 second "}, IntervalCase{3599, "59 minutes 59 seconds"},
                      IntervalCase{3600, "1 hour "}, IntervalCase{3661, "1 hour 1 minute "},
                      IntervalCase{7322, "2 hours 2 minutes "}, IntervalCase{86400, "1 day "},
                      IntervalCase{86401, "1 day 1 second "}, IntervalCase{86400 + 125, "1 day 2 minutes 5 seconds"},
                      IntervalCase{90061, "1 day 1 hour 1 minute "}, IntervalCase{2 * 86400 + 2, "2 days 2 seconds"},
                      IntervalCase{3 * 86400 + 7200 + 120 + 5, "3 days 2 hours 2 minutes "},
                      IntervalCase{-120, "-2 minutes "}, IntervalCase{-0.5, "-0 seconds"}));

TEST(KVXTimeUtilities, IntervalsBeyondTheIntegerRangeStayDefined) {
    test::TestServices services;
    // The largest 64-bit count of seconds: 106751991167300 days and 55807 seconds.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(1e300),
              "106751991167300 days 15 hours 30 minutes ");
    // Negative infinity clamps the same way and keeps its minus sign.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(-std::numeric_limits<double>::infinity()),
              "-106751991167300 days 15 hours 30 minutes ");
    // NaN gives zero seconds rather than any clamped value.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(std::nan("")), "0 seconds");
}

TEST(KVXTimeUtilities, PhrasesComeFromTheApplicationsTable) {
    test::TestServices services;
    test::TempDir bundle;
    // The German table's keys are the English phrases, trailing space included. Plural keys use
    // the %d form.
    bundle.write("Contents/Resources/de.lproj/Localizable.strings",
                 test::stringsTable({{"1 day ", "1 Tag "},
                                     {"%d days ", "%d Tage "},
                                     {"1 hour ", "1 Stunde "},
                                     {"%d minutes ", "%d Minuten "},
                                     {"%d seconds", "%d Sekunden"}}));
    KVXServices installed = KVXServices::current();
    // The installed main bundle points at the temporary folder and prefers the de localization.
    installed.mainBundle = std::make_shared<KVXBundle>(bundle.path() + "/Contents", std::vector<std::string>{"de"});
    KVXServices::install(installed);

    // 2 * 86400 + 3600 + 180 is 2 days, 1 hour and 3 minutes. The plural keys fill %d with each
    // count.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(2 * 86400 + 3600 + 180),
              "2 Tage 1 Stunde 3 Minuten ");
    // 86400 + 45 is 1 day and 45 seconds. There are only two units because the zero hours and
    // minutes are left out.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(86400 + 45), "1 Tag 45 Sekunden");
    // A phrase the table lacks stays English.
    EXPECT_EQ(KVXTimeUtilities::localizedTextRepresentationForTimeInterval(1), "1 second ");
}

}  // namespace
