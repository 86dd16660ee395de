#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/KVXAboutPanelContent.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using vantrel::test::stringsTable;

namespace {

class KVXAboutPanelContentTest : public ::testing::Test {
protected:
    // A bundle with the given information, installed as the main bundle. Its
    // version formats differ from their keys, so that a text made without
    // the table shows.
    KVXAboutPanelContent contentOf(const KVXDictionary& info, const KVXDictionary& localizedInfo = {}) {
        // Each call gets a fresh bundle directory. The localized file is written only when it is
        // given, so reusing a directory would let an earlier case's file linger.
        const std::string name = "App" + std::to_string(++bundles) + ".app/Contents";
        dir.write(name + "/Info.plist", *KVXPropertyList::toXML(KVXValue(info)));
        if (!localizedInfo.empty())
            dir.write(name + "/Resources/en.lproj/InfoPlist.strings", *KVXPropertyList::toXML(KVXValue(localizedInfo)));
        // The table turns "Version %@" into "Fassung %@", so an expected "Fassung" proves the text
        // went through the table.
        dir.write(name + "/Resources/en.lproj/KVXApplicationSupport.strings",
                  stringsTable({{"Version %@", "Fassung %@"}, {" (Build %@)", " [Bau %@]"}}));
        // fromMainBundle reads the installed services' main bundle, so the new bundle is put there
        // first.
        KVXServices::current().mainBundle =
            std::make_shared<KVXBundle>(dir.path() + "/" + name, std::vector<std::string>{"en"});
        return KVXAboutPanelContent::fromMainBundle();
    }

    test::TestServices services;
    test::TempDir dir;
    int bundles = 0;
};

const KVXDictionary kInfo = {{"CFBundleName", "Vantrel"},
                             {"CFBundleShortVersionString", "2.5"},
                             {"CFBundleVersion", "592"},
                             {"NSHumanReadableCopyright", "Copyright 2026 Veltrax."}};

// Works on a copy: a value sets the key, and std::nullopt removes it.
KVXDictionary with(KVXDictionary info, const std::string& key, std::optional<KVXValue> value) {
    if (value)
        info.insert_or_assign(key, *value);
    else
        info.erase(key);
    return info;
}

}  // namespace

// A build version that is a number, or none at all, drops the build part. Localized values that
// are not text fall back to Info.plist. An array name, or no short version, leaves the field
// empty.
TEST_F(KVXAboutPanelContentTest, FieldsComeFromTheLocalizedThenThePlainInformation) {
    struct Case {
        const char* name;
        KVXDictionary info;
        KVXDictionary localizedInfo;
        std::optional<std::string> applicationName, version, copyright;
    };
    const Case cases[] = {
        {"plain", kInfo, {}, "Vantrel", "Fassung 2.5 [Bau 592]", "Copyright 2026 Veltrax."},
        {"build version a number",
         with(kInfo, "CFBundleVersion", KVXValue(592)),
         {},
         "Vantrel",
         "Fassung 2.5",
         "Copyright 2026 Veltrax."},
        {"no build version",
         with(kInfo, "CFBundleVersion", std::nullopt),
         {},
         "Vantrel",
         "Fassung 2.5",
         "Copyright 2026 Veltrax."},
        {"localized first",
         kInfo,
         {{"CFBundleName", "Vantrel (Deutsch)"}, {"CFBundleVersion", "592a"}, {"NSHumanReadableCopyright", "(c) 2026"}},
         "Vantrel (Deutsch)",
         "Fassung 2.5 [Bau 592a]",
         "(c) 2026"},
        {"localized values that are no text fall back",
         kInfo,
         {{"CFBundleName", KVXValue(3)}, {"CFBundleShortVersionString", KVXValue(true)}},
         "Vantrel",
         "Fassung 2.5 [Bau 592]",
         "Copyright 2026 Veltrax."},
        {"missing values leave their fields",
         {{"CFBundleVersion", "592"}, {"CFBundleName", KVXValue(KVXArray{"Vantrel"})}},
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = contentOf(c.info, c.localizedInfo);
        EXPECT_EQ(content.applicationName, c.applicationName);
        EXPECT_EQ(content.version, c.version);
        EXPECT_EQ(content.copyright, c.copyright);
    }
}

// With no resources, both paths are empty strings and there are no credits.
TEST_F(KVXAboutPanelContentTest, ImagesAndCreditsComeFromTheResources) {
    const std::string contents = dir.path() + "/Images.app/Contents";
    dir.write("Images.app/Contents/Info.plist", stringsTable({{"CFBundleIdentifier", "com.example.images"}}));
    KVXBundle bundle(contents, {"en"});

    auto content = KVXAboutPanelContent::fromBundle(bundle);
    EXPECT_EQ(content.iconPath, "");
    EXPECT_EQ(content.logoPath, "");
    EXPECT_EQ(content.creditsHTML, std::nullopt);

    // The icon named after the bundle identifier, as desktops know it.
    dir.write("Images.app/Contents/Resources/com.example.images.png", "png");
    dir.write("Images.app/Contents/Resources/KVXLogo.png", "png");
    dir.write("Images.app/Contents/Resources/Credits.html", "<p>Thanks</p>");
    content = KVXAboutPanelContent::fromBundle(bundle);
    EXPECT_EQ(content.iconPath, contents + "/Resources/com.example.images.png");
    EXPECT_EQ(content.logoPath, contents + "/Resources/KVXLogo.png");
    EXPECT_EQ(content.creditsHTML, "<p>Thanks</p>");

    // An icon the information names wins, with or without its type.
    for (const char* iconFile : {"AppIcon", "AppIcon.png"}) {
        SCOPED_TRACE(iconFile);
        dir.write("Named.app/Contents/Info.plist",
                  stringsTable({{"CFBundleIdentifier", "com.example.images"}, {"CFBundleIconFile", iconFile}}));
        dir.write("Named.app/Contents/Resources/AppIcon.png", "png");
        dir.write("Named.app/Contents/Resources/com.example.images.png", "png");
        KVXBundle named(dir.path() + "/Named.app/Contents", {"en"});
        EXPECT_EQ(KVXAboutPanelContent::fromBundle(named).iconPath,
                  dir.path() + "/Named.app/Contents/Resources/AppIcon.png");
    }
}

// The log text shows the limit as 262144 bytes. One byte over is dropped with a single log line,
// while exactly the limit is kept with no log.
TEST_F(KVXAboutPanelContentTest, CreditsTooLargeAreLeftOutWithALogLine) {
    dir.write("Big.app/Contents/Resources/Credits.html",
              std::string(KVXAboutPanelContent::kMaximumCreditsBytes + 1, 'x'));
    KVXBundle bundle(dir.path() + "/Big.app/Contents", {"en"});
    // The capture collects log lines written while it exists, which is how the single warning is
    // counted.
    KVXLogCapture log;
    EXPECT_EQ(KVXAboutPanelContent::fromBundle(bundle).creditsHTML, std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("larger than 262144 bytes"), std::string::npos);

    log.clear();
    dir.write("Fits.app/Contents/Resources/Credits.html", std::string(KVXAboutPanelContent::kMaximumCreditsBytes, 'x'));
    KVXBundle fits(dir.path() + "/Fits.app/Contents", {"en"});
    EXPECT_EQ(KVXAboutPanelContent::fromBundle(fits).creditsHTML->size(), KVXAboutPanelContent::kMaximumCreditsBytes);
    EXPECT_TRUE(log.lines().empty());
}
