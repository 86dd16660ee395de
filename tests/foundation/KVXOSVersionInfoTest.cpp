/*
 * Tests how OS release fields become version information. KVXOSVersionInfoCache::fromFields turns
 * parsed fields (product name, version, build), or their absence, into a version code, a marketing
 * name and a polite-forms flag. LinuxOSRelease parses os-release text and reads that file under a
 * given root. KVXProcessInfo answers from the source installed in KVXServices and reads that
 * source only once across updateVersionInfo and the queries that follow it.
 */
#include <gtest/gtest.h>

#include "foundation/KVXOSVersionInfoCache.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXServices.h"
#include "platform/linux/LinuxOSRelease.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

// The polite flag is true up to 10.11.6 and false from 10.12 on. A bare "10" and an unreadable
// "x.y" both give 4096 and the oldest marketing name. The version string itself is always kept
// exactly as given.
TEST(KVXOSVersionInfoCache, VersionCodesAndNames) {
    struct Case {
        const char* version;
        std::int64_t code;
        const char* marketingName;
        bool polite;
    };
    const Case cases[] = {
        {"10.7.5", 4213, "Mac OS X", true}, {"10.8", 4224, "OS X", true},      {"10.11.6", 4278, "OS X", true},
        {"10.12", 4288, "macOS", false},    {"10.12.6", 4294, "macOS", false}, {"11.2.3", 4387, "macOS", false},
        {"10", 4096, "Mac OS X", true},     {"12", 4608, "macOS", false},      {"x.y", 4096, "Mac OS X", true},
    };
    for (const auto& c : cases) {
        auto info = KVXOSVersionInfoCache::fromFields(KVXOSReleaseFields{"Mac OS X", c.version, "B1"});
        EXPECT_EQ(info.osVersionCode, c.code) << c.version;
        EXPECT_EQ(info.osMarketingName, c.marketingName) << c.version;
        EXPECT_EQ(info.shouldUIUsePoliteForms, c.polite) << c.version;
        EXPECT_EQ(info.osVersion, c.version);
    }
}

// With no fields at all the result is still the base code 4096 with a true polite flag, and every
// name is left empty.
TEST(KVXOSVersionInfoCache, MissingFileGivesCode4096AndEmptyNames) {
    auto info = KVXOSVersionInfoCache::fromFields(std::nullopt);
    EXPECT_EQ(info.osVersionCode, 4096);
    EXPECT_TRUE(info.osName.empty());
    EXPECT_TRUE(info.osVersion.empty());
    EXPECT_TRUE(info.osMarketingName.empty());
    EXPECT_TRUE(info.shouldUIUsePoliteForms);

    // A root with no release file under it makes read return an empty optional.
    LinuxOSRelease nowhere("/nonexistent-root");
    EXPECT_FALSE(nowhere.read());
}

TEST(LinuxOSRelease, ParsesQuotedFields) {
    // Quotes are removed. NAME gives the product name, VERSION_ID the version and VERSION_CODENAME
    // the build. The comment line and the line without '=' do not disturb any of these fields.
    auto fields = LinuxOSRelease::parse(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
        "# comment\nVERSION_CODENAME=bookworm\nID=debian\nbroken line\n");
    EXPECT_EQ(fields.productName, "Debian GNU/Linux");
    EXPECT_EQ(fields.version, "12");
    EXPECT_EQ(fields.build, "bookworm");
    // BUILD_ID wins over VERSION_CODENAME for the build, even though the codename comes after it
    // here.
    EXPECT_EQ(LinuxOSRelease::parse("NAME='A \\'b\\''\nBUILD_ID=7\nVERSION_CODENAME=x").build, "7");
    // Single quotes work as well, and backslash-escaped quotes inside them give the text A 'b'.
    EXPECT_EQ(LinuxOSRelease::parse("NAME='A \\'b\\''").productName, "A 'b'");
}

namespace {
// A release source that counts its reads, to show that the process info does not read it again for
// each query.
class CountingSource : public KVXOSReleaseSource {
public:
    std::optional<KVXOSReleaseFields> read() override {
        ++reads;
        return KVXOSReleaseFields{"Debian GNU/Linux", "12", "bookworm"};
    }
    int reads = 0;
};
}  // namespace

TEST(KVXProcessInfo, ReadsTheFileOnceAndAnswersForLinux) {
    test::TestServices services;
    auto source = std::make_shared<CountingSource>();
    // Only the release source is swapped: the current services are copied, changed in that one
    // field and installed again.
    KVXServices s = KVXServices::current();
    s.osRelease = source;
    KVXServices::install(s);
    KVXProcessInfo::updateVersionInfo();
    for (int i = 0; i < 3; ++i) {
        // Version 12 gives 4608, as the "12" row above does, and a false polite flag. The
        // marketing name here is the product name from the fields.
        EXPECT_EQ(KVXProcessInfo::operatingSystemVersionCode(), 4608);
        EXPECT_EQ(KVXProcessInfo::operatingSystemMarketingName(), "Debian GNU/Linux");
        EXPECT_EQ(KVXProcessInfo::operatingSystemVersionNumberString(), "12");
        EXPECT_EQ(KVXProcessInfo::operatingSystemBuildCode(), "bookworm");
        EXPECT_FALSE(KVXProcessInfo::shouldUIUsePoliteForms());
    }
    EXPECT_EQ(source->reads, 1);
}

// This depends on the machine running the tests. It fails wherever the default location holds no
// release file.
TEST(LinuxOSRelease, ThisMachineHasAVersionFile) {
    auto fields = LinuxOSRelease().read();
    ASSERT_TRUE(fields) << "no /etc/os-release on this machine";
    EXPECT_FALSE(fields->productName.empty());
}
