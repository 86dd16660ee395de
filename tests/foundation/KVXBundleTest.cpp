/*
 * Checks how a bundle reads its Info.plist and .strings tables from a contents folder in a
 * temporary directory. A bundle is built from a contents path and an ordered language list.
 * Lookups try the tables of those languages in order, then return the given default or the key
 * itself. Also covers the language list taken from environment variables and the choice of a
 * polite table.
 */
#include <gtest/gtest.h>

#include "foundation/KVXBundle.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using vantrel::test::stringsTable;

// Languages are de_AT, de, en. "Cancel" comes from de because no de_AT folder exists. A missing
// key returns the default, or the key itself when the default is empty. An empty table name reads
// Localizable.
TEST(KVXBundle, LooksUpPreferredLanguageThenEnglishThenKeyOrValue) {
    test::TempDir dir;
    dir.write("App.app/Contents/Info.plist",
              stringsTable({{"CFBundleIdentifier", "com.example.app"}, {"CFBundleShortVersionString", "2.5"}}));
    dir.write("App.app/Contents/Resources/en.lproj/Localizable.strings",
              stringsTable({{"Cancel", "Cancel"}, {"Only English", "Only English"}}));
    dir.write("App.app/Contents/Resources/de.lproj/Localizable.strings", stringsTable({{"Cancel", "Abbrechen"}}));
    dir.write("App.app/Contents/Resources/de.lproj/Other.strings", stringsTable({{"Key", "Wert"}}));

    KVXBundle bundle(dir.path() + "/App.app/Contents", {"de_AT", "de", "en"});
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.app");
    // bundlePath is the folder above Contents.
    EXPECT_EQ(bundle.bundlePath(), dir.path() + "/App.app");
    EXPECT_EQ(bundle.localizedString("Cancel", "", ""), "Abbrechen");
    EXPECT_EQ(bundle.localizedString("Only English", "", "Localizable"), "Only English");  // not in de: key
    EXPECT_EQ(bundle.localizedString("Key", "", "Other"), "Wert");
    EXPECT_EQ(bundle.localizedString("Missing", "Fallback", "Other"), "Fallback");
    EXPECT_EQ(bundle.localizedString("Missing", "", "NoSuchTable"), "Missing");
    // Only an entry answers, also one that repeats its key.
    EXPECT_EQ(bundle.localizedStringIfPresent("Key", "Other"), "Wert");
    // Unlike localizedString, a missing key or table gives nullopt instead of the key.
    EXPECT_EQ(bundle.localizedStringIfPresent("Missing", "Other"), std::nullopt);
    EXPECT_EQ(bundle.localizedStringIfPresent("Key", "NoSuchTable"), std::nullopt);

    KVXBundle english(dir.path() + "/App.app/Contents", {"en"});
    EXPECT_EQ(english.localizedString("Cancel", "", ""), "Cancel");
    EXPECT_EQ(english.localizedStringIfPresent("Cancel", ""), "Cancel");
    // Lookup is by key, so the German value is not an entry even though "Abbrechen" exists in de.
    EXPECT_EQ(english.localizedStringIfPresent("Abbrechen", ""), std::nullopt);
}

// An unreadable Info.plist or a missing bundle folder gives empty dictionaries, not failures, and
// lookups then return the key. forExecutable takes the folder two levels above the executable as
// Contents.
TEST(KVXBundle, MissingOrBrokenFilesGiveEmptyDictionaries) {
    test::TempDir dir;
    dir.write("B.app/Contents/Info.plist", "<plist><dict><key>x</key>");
    KVXBundle broken(dir.path() + "/B.app/Contents", {"en"});
    EXPECT_TRUE(broken.infoDictionary().empty());
    KVXBundle none(dir.path() + "/None.app/Contents", {"en"});
    EXPECT_TRUE(none.bundleIdentifier().empty());
    EXPECT_EQ(none.localizedString("Key", "", ""), "Key");
    EXPECT_EQ(KVXBundle::forExecutable("/opt/X.app/Contents/MacOS/x")->contentsPath(), "/opt/X.app/Contents");
}

// LANGUAGE gives a colon-separated list and LANG adds one more. Each locale is followed by its
// bare language, the encoding suffix is dropped, and en ends the list. These environment changes
// persist for later tests in the process.
TEST(KVXBundle, PreferredLanguagesFromEnvironment) {
    ::setenv("LANGUAGE", "fr_CA:de", 1);
    ::setenv("LANG", "it_IT.UTF-8", 1);
    EXPECT_EQ(KVXBundle::preferredLanguages(), (std::vector<std::string>{"fr_CA", "fr", "de", "it_IT", "it", "en"}));
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // With LANG=C and no LANGUAGE, LC_ALL or LC_MESSAGES, only en remains.
    EXPECT_EQ(KVXBundle::preferredLanguages(), (std::vector<std::string>{"en"}));
}

// When polite forms are asked for, the table gains a -Polite suffix if that table exists, also for
// the empty name. Without polite forms, or with no Plain-Polite table, the plain table answers.
TEST(KVXBundle, PoliteTableUsedOnlyWithPoliteFormsAndWhenPresent) {
    test::TempDir dir;
    dir.write("P.app/Contents/Resources/en.lproj/Localizable.strings", stringsTable({{"Hello", "Hi"}}));
    dir.write("P.app/Contents/Resources/en.lproj/Localizable-Polite.strings", stringsTable({{"Hello", "Good day"}}));
    dir.write("P.app/Contents/Resources/en.lproj/Plain.strings", stringsTable({{"Hello", "Hey"}}));
    KVXBundle bundle(dir.path() + "/P.app/Contents", {"en"});
    EXPECT_EQ(bundle.localizedPolitenessAgnosticString("Hello", "", "", true), "Good day");
    EXPECT_EQ(bundle.localizedPolitenessAgnosticString("Hello", "", "Localizable", true), "Good day");
    EXPECT_EQ(bundle.localizedPolitenessAgnosticString("Hello", "", "", false), "Hi");
    EXPECT_EQ(bundle.localizedPolitenessAgnosticString("Hello", "", "Plain", true), "Hey");  // no Plain-Polite
}
