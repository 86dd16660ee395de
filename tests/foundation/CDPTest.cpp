/*
 * Tests how CDP turns byte counts into display text. The memory display mode is read from the
 * running program's own preferences domain. From the cases, mode 0 uses steps of 1024 with KB,
 * mode 1 uses 1024 with KiB, and mode 2 uses 1000 with kB. The number goes through the shared
 * number formatter's separators, and the unit goes through the main bundle's localization table.
 * CDP reads the mode once and keeps it until it is invalidated, announced, or another preferences
 * store is installed. So each change of the stored mode here is followed by an invalidation.
 */
#include "foundation/CDP.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/KVXBundle.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

class CDPTest : public ::testing::Test {
protected:
    // The formatter is shared across tests, so separators set by one test would leak into the
    // next. Resetting them in both SetUp and TearDown prevents that.
    void SetUp() override { english(); }
    void TearDown() override { english(); }

    static void english() {
        CDP::sharedNumberFormatter().setDecimalSeparator(".");
        CDP::sharedNumberFormatter().setGroupingSeparator(",");
    }

    // Stores the mode and has the formatter read it again (it reads once).
    void setMode(const KVXValue& mode) {
        services.preferences->setValue(services.services().identifier(), KVXPreferencesScope::AnyHost,
                                       "KVXMemoryDisplayMode", mode);
        CDP::invalidateMemoryDisplayMode();
    }

    // The mode is stored under this identifier's domain, which CDP reads as its own.
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
};

struct SizeCase {
    int mode;
    std::uint64_t bytes;
    std::string text;
};

// Runs the same check for each SizeCase below.
class CDPMemorySize : public CDPTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CDPMemorySize, ScalesToTheModesUnits) {
    setMode(GetParam().mode);
    EXPECT_EQ(CDP::displayTextForMemorySize(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(AllModes, CDPMemorySize,
                         ::testing::Values(SizeCase{0, 0, "0  B"}, SizeCase{1, 0, "0  B"}, SizeCase{2, 0, "0  B"},
                                           SizeCase{0, 512, "512  B"}, SizeCase{0, 1023, "1023  B"},
                                           SizeCase{0, 1024, "1 KB"}, SizeCase{1, 1024, "1 KiB"},
                                           SizeCase{2, 1024, "1.0 kB"}, SizeCase{2, 1000, "1 kB"},
                                           SizeCase{0, 1000, "1000  B"}, SizeCase{0, 1536, "1.5 KB"},
                                           SizeCase{1, 1536, "1.5 KiB"}, SizeCase{2, 1536, "1.5 kB"},
                                           SizeCase{0, 2147483648ULL, "2 GB"}, SizeCase{1, 2147483648ULL, "2 GiB"},
                                           SizeCase{2, 2147483648ULL, "2.1 GB"}, SizeCase{7, 2147483648ULL, "2 GB"},
                                           SizeCase{-1, 1536, "1.5 KB"}, SizeCase{0, UINT64_MAX, "16 EB"},
                                           SizeCase{1, UINT64_MAX, "16 EiB"}, SizeCase{2, UINT64_MAX, "18.4 EB"}));

// Only integer or floating numbers 0 to 2 count: the double 2.0 reads as 2, while the string "1"
// and the number 3 give the default 0.
TEST_F(CDPTest, ModeIsReadFromTheOwnDomainAndOnlyFromNumbers) {
    EXPECT_EQ(CDP::defaultsKeyForMemoryDisplayMode(), "KVXMemoryDisplayMode");
    EXPECT_EQ(CDP::memoryDisplayMode(), 0);
    setMode(1);
    EXPECT_EQ(CDP::memoryDisplayMode(), 1);
    setMode(2.0);
    EXPECT_EQ(CDP::memoryDisplayMode(), 2);
    setMode("1");  // a string never answers as a number
    EXPECT_EQ(CDP::memoryDisplayMode(), 0);
    setMode(3);
    EXPECT_EQ(CDP::memoryDisplayMode(), 0);
    // Another program's domain does not count.
    services.preferences->setValue("com.veltrax.demo.vantrel", KVXPreferencesScope::AnyHost, "KVXMemoryDisplayMode",
                                   KVXValue(1));
    CDP::invalidateMemoryDisplayMode();
    EXPECT_EQ(CDP::memoryDisplayMode(), 0);
}

// Counts the reads of whole domains.
class CountingPreferencesStore : public KVXMemoryPreferencesStore {
public:
    // Each whole-domain read goes through here, so reads counts how often CDP fetched the
    // preferences.
    KVXDictionary copyDomain(std::string_view domain, KVXPreferencesScope scope) override {
        ++reads;
        return KVXMemoryPreferencesStore::copyDomain(domain, scope);
    }
    int reads = 0;
};

TEST_F(CDPTest, ModeIsReadOnceThenSetByAnnouncements) {
    const std::string agent = "com.veltrax.demo.vantrelmenu";
    auto counting = std::make_shared<CountingPreferencesStore>();
    counting->setValue(agent, KVXPreferencesScope::AnyHost, "KVXMemoryDisplayMode", KVXValue(1));
    // Installing services again makes CDP see the counting store rather than the fixture's store.
    services.preferences = counting;
    services.install(agent);

    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KiB");
        EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1536, true), "  1.5\tKiB");
    }
    // A hundred formatting calls read the domain once, so the mode is cached.
    EXPECT_EQ(counting->reads, 1);

    // An announced mode is taken as it stands, read like a stored one.
    const std::pair<KVXValue, std::string> announced[] = {
        {KVXValue(2), "1.5 kB"},   {KVXValue(0), "1.5 KB"}, {KVXValue(1.0), "1.5 KiB"},
        {KVXValue("2"), "1.5 KB"}, {KVXValue(9), "1.5 KB"},
    };
    // setMemoryDisplayMode checks a mode by the same rules as a stored one: the string "2" and 9
    // both show in mode 0. None of these reads the store.
    for (const auto& [mode, text] : announced) {
        CDP::setMemoryDisplayMode(mode);
        EXPECT_EQ(CDP::displayTextForMemorySize(1536), text) << mode.description();
    }
    EXPECT_EQ(counting->reads, 1);

    // Invalidated, the stored mode is read once more.
    CDP::invalidateMemoryDisplayMode();
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KiB");
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KiB");
    // After invalidation the mode is fetched once and cached again, so two calls add one read.
    EXPECT_EQ(counting->reads, 2);

    // Another store in force (another program's services) is read afresh.
    auto other = std::make_shared<CountingPreferencesStore>();
    other->setValue(agent, KVXPreferencesScope::AnyHost, "KVXMemoryDisplayMode", KVXValue(2));
    services.preferences = other;
    services.install(agent);
    // Installing services with another store drops the cached mode, because mode 2 shows at once.
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 kB");
    EXPECT_EQ(other->reads, 1);
}

// Mode 2 makes 1234567 bytes 1.234567 MB, which rounds to 1, 2 or 3 fraction digits. An exact 2 MB
// shows no trailing zeros.
TEST_F(CDPTest, AccuracyChoosesTheFractionDigits) {
    setMode(2);
    EXPECT_EQ(CDP::displayTextForMemorySizeAccuracy(1234567, 1), "1.2 MB");
    EXPECT_EQ(CDP::displayTextForMemorySizeAccuracy(1234567, 2), "1.23 MB");
    EXPECT_EQ(CDP::displayTextForMemorySizeAccuracy(1234567, 3), "1.235 MB");
    EXPECT_EQ(CDP::displayTextForMemorySizeAccuracy(2000000, 3), "2 MB");
}

// The number is right-aligned in five characters, then a tab or a space, then the unit. In mode 1,
// 3 MiB plus 200 KiB is 3.195 MiB, shown as "3.2".
TEST_F(CDPTest, TabFormPadsTheNumberAndSeparatesTheUnit) {
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1536, true), "  1.5\tKB");
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1536, false), "  1.5 KB");
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(512, false), "  512  B");
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(UINT64_MAX, true), "   16\tEB");
    setMode(1);
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(3 * 1024 * 1024 + 1024 * 200, true),
              "  3.2\tMiB");
}

// 999*1024+1000 bytes is 999.98 KB, which rounds to 1000.0 and so moves up to "1 MB". 999*1024+900
// is 999.88 KB, which stays "999.9". Mode 2 rounds the same way with steps of 1000.
TEST_F(CDPTest, TabFormNeverShowsMoreThanThreeWholeDigits) {
    // The strip leaves room for "999.9" between its label and the unit: a
    // number of four whole digits would run into the label.
    struct Case {
        int mode;
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, 999, "  999\t B"},
        {0, 1000, "    1\tKB"},  // 0.98 KB
        {0, 1023, "    1\tKB"},
        {0, 1023 * 1024, "    1\tMB"},            // 1023 KB
        {0, 1000 * 1024 + 1023, "    1\tMB"},     // 1000.9 KB
        {0, 999 * 1024 + 1000, "    1\tMB"},      // 999.98 KB rounds to 1000
        {0, 999 * 1024 + 900, "999.9\tKB"},       // the widest that stays
        {0, 5000ull * 1024 * 1024, "  4.9\tGB"},  // 5000 MB
        {1, 1010 * 1024, "    1\tMiB"},
        {2, 999, "  999\t B"},
        {2, 999960, "    1\tMB"},  // 999.96 kB rounds to 1000
        {2, 999940, "999.9\tkB"},
    };
    for (const Case& c : cases) {
        setMode(c.mode);
        EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(c.bytes, true), c.text)
            << "mode " << c.mode << ", " << c.bytes << " bytes";
    }
    // Bits are counted in thousands, where only rounding reaches 1000.
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(124995, false), "    1 MBit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(124990, false), "999.9 KBit");
}

// Bits are bytes times eight in steps of 1000: 1000 bytes is 8000 bits, or "8 KBit".
TEST_F(CDPTest, BitsUseThousandsAndTheBitUnits) {
    setMode(1);  // the memory mode does not apply to bits
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(125000, false), "    1 MBit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(125000, true), "    1\tMBit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(0, false), "    0  Bit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(100, false), "  800  Bit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(1000, false), "    8 KBit");
    // Eight times the largest count does not fit 64 bits; it must not wrap to a small number.
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(UINT64_MAX, false), "147.6 EBit");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(UINT64_MAX / 4, false), " 36.9 EBit");
}

// The decimal comma comes from the shared formatter, and TearDown restores English separators.
TEST_F(CDPTest, TheLocalesSeparatorsApply) {
    CDP::sharedNumberFormatter().setDecimalSeparator(",");
    CDP::sharedNumberFormatter().setGroupingSeparator(".");
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1,5 KB");
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1536, true), "  1,5\tKB");
    EXPECT_EQ(CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(999 * 1024 + 900, true), "999,9\tKB");
}

// No key gives no unit, and a key missing from the table gives the key itself.
TEST_F(CDPTest, UnitsGoThroughTheLocalizationTable) {
    EXPECT_EQ(CDP::localizedUnitForKey(std::nullopt), std::nullopt);
    EXPECT_EQ(CDP::localizedUnitForKey(std::string_view("MiB")), "MiB");

    test::TempDir root;
    root.write("Contents/Resources/fr.lproj/Localizable.strings",
               test::stringsTable({{"KB", "Ko"}, {" B", " o"}, {"MBit", "Mbit"}}));
    KVXServices installed = KVXServices::current();
    installed.mainBundle = std::make_shared<KVXBundle>(root.path() + "/Contents", std::vector<std::string>{"fr"});
    KVXServices::install(installed);

    EXPECT_EQ(CDP::localizedUnitForKey(std::string_view("KB")), "Ko");
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 Ko");
    EXPECT_EQ(CDP::displayTextForMemorySize(12), "12  o");
    EXPECT_EQ(CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(125000, true), "    1\tMbit");
    EXPECT_EQ(CDP::displayTextForMemorySize(3 * 1024 * 1024), "3 MB");  // untranslated
}

}  // namespace
