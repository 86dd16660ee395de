// The update check's logic on the manual clock: the repository address,
// validation of the update information, the alerts, the automatic check with
// its time stamp, skipping a version and the notification. The download
// goes through a fake HTTP client; the same feeds against a real local
// server are in the Qt tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXSoftwareUpdateManager.h"
#include "tests/support/FakeHTTPClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/UpdateFeeds.h"

using namespace vantrel;

namespace {

// The preferences domain the managers use. stored() and store() read and write it at AnyHost
// scope.
constexpr const char* kDomain = "com.veltrax.demo.vantrel.agent";
// Every failed download logs a line that starts with this text.
constexpr const char* kDownloadProblem =
    "KVXSoftwareUpdateManager: problem during download of software update information detected: ";
// One day in seconds, which is also the minimum period between automatic checks that SetUp sets.
constexpr double kDay = 86400.0;
// The wall clock at the manual clock's 0.
constexpr double kStart = test::kFeedReleaseDate + 10 * kDay;

// Each test gets fresh services, a temporary directory, a manual run loop and a fake HTTP client
// that answers only when told to. Every network step and every tick of time is therefore driven by
// hand.
class SoftwareUpdateManagerTest : public ::testing::Test {
protected:
    // The minimum period is static state shared by all managers, so SetUp and TearDown both reset
    // it to one day after tests that change it.
    void SetUp() override {
        KVXSoftwareUpdateManager::setMinimumPeriodForAutomaticUpdateCheck(kDay);
        useBundle({{"CFBundleShortVersionString", "2.9.3"}});
    }
    void TearDown() override { KVXSoftwareUpdateManager::setMinimumPeriodForAutomaticUpdateCheck(kDay); }

    // Each call installs a bundle under a new name (App1, App2 and so on) with the given
    // Info.plist keys. It then puts this fixture's loop and HTTP client into the current services.
    void useBundle(std::initializer_list<std::pair<std::string_view, std::string_view>> info) {
        test::installUpdateSurroundings(dir, "App" + std::to_string(++bundles), info, osRelease, center);
        KVXServices s = KVXServices::current();
        s.runLoop = loop;
        s.httpClient = http;
        KVXServices::install(s);
    }

    // The wall clock is kStart plus the manual loop's time, so advancing the loop moves the clock
    // the manager sees. The init-capture keeps a copy of the loop's shared pointer.
    KVXSoftwareUpdateManager::Options options(bool automatic = false) {
        KVXSoftwareUpdateManager::Options o;
        o.automaticChecks = automatic;
        o.preferencesDomain = kDomain;
        o.wallClock = [loop = loop] { return KVXDate{kStart + loop->now()}; };
        o.environment = KVXSoftwareUpdateManager::Environment{{"LANG", "en_US.UTF-8"}};
        return o;
    }

    std::shared_ptr<KVXSoftwareUpdateManager> make(bool automatic = false) {
        return KVXSoftwareUpdateManager::initWithProductIdentifier("Vantrel", options(automatic));
    }

    // Runs a check answered with the body; true when the completion ran.
    bool check(KVXSoftwareUpdateManager& manager, int status, const std::string& body) {
        // Answering the request is not enough to run the completion; it runs only during
        // runPending.
        bool done = false;
        manager.runCheck([&] { done = true; });
        http->respondToLast(status, body);
        loop->runPending();
        return done;
    }

    // Reads back a stored value, or nullopt when the key is absent.
    std::optional<KVXValue> stored(std::string_view key) {
        KVXDictionary values = services.preferences->copyDomain(kDomain, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(values, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    void store(std::string_view key, KVXValue value) {
        services.preferences->setValue(kDomain, KVXPreferencesScope::AnyHost, key, value);
    }

    test::TestServices services;
    test::TempDir dir;
    int bundles = 0;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::FakeHTTPClient> http = std::make_shared<test::FakeHTTPClient>(loop);
    std::shared_ptr<test::SettableOSRelease> osRelease = std::make_shared<test::SettableOSRelease>();
    std::shared_ptr<test::RecordingUserNotificationCenter> center =
        std::make_shared<test::RecordingUserNotificationCenter>();
};

}  // namespace

TEST_F(SoftwareUpdateManagerTest, RepositoryAddress) {
    struct Case {
        const char* label;
        std::optional<std::string> base;  // nullopt: no key in Info.plist
        std::string name;
        std::optional<std::string> url;
    };
    // Without a base key the default host is used. The name is percent-encoded as one path
    // segment, so /, ?, # and UTF-8 bytes (ö is C3 B6) are escaped, and an empty name gives no
    // address. A base may carry a path, and its trailing slash is not doubled. Plain http is
    // allowed only to loopback hosts: 127.x, localhost in any letter case, and ::1. Other schemes,
    // a missing host, a user name, a query, a bad port or a space all give nullopt.
    const std::vector<Case> cases = {
        {"default host", std::nullopt, "Vantrel", "https://www.veltrax.demo/ProductRepository/Vantrel.plist"},
        {"space", std::nullopt, "Vantrel Menu", "https://www.veltrax.demo/ProductRepository/Vantrel%20Menu.plist"},
        {"slash stays in the segment", std::nullopt, "a/b", "https://www.veltrax.demo/ProductRepository/a%2Fb.plist"},
        {"dots and query characters", std::nullopt, "../x?y#z",
         "https://www.veltrax.demo/ProductRepository/..%2Fx%3Fy%23z.plist"},
        {"non-ASCII bytes", std::nullopt, "Größe", "https://www.veltrax.demo/ProductRepository/Gr%C3%B6%C3%9Fe.plist"},
        {"empty name", std::nullopt, "", std::nullopt},
        {"base with a path and a slash", "https://updates.example.org/vantrel/", "V",
         "https://updates.example.org/vantrel/ProductRepository/V.plist"},
        {"http to 127.0.0.1 with a port", "http://127.0.0.1:8080", "V",
         "http://127.0.0.1:8080/ProductRepository/V.plist"},
        {"http to 127.1.2.3", "http://127.1.2.3", "V", "http://127.1.2.3/ProductRepository/V.plist"},
        {"http to localhost", "http://LOCALHOST:80", "V", "http://LOCALHOST:80/ProductRepository/V.plist"},
        {"http to ::1", "http://[::1]:8080", "V", "http://[::1]:8080/ProductRepository/V.plist"},
        {"http to another host", "http://www.veltrax.demo", "V", std::nullopt},
        {"http to a look-alike", "http://127.0.0.1.example.org", "V", std::nullopt},
        {"http to 128.0.0.1", "http://128.0.0.1", "V", std::nullopt},
        {"other scheme", "ftp://www.veltrax.demo", "V", std::nullopt},
        {"file", "file:///tmp", "V", std::nullopt},
        {"no host", "https://", "V", std::nullopt},
        {"user name", "https://me@www.veltrax.demo", "V", std::nullopt},
        {"query", "https://www.veltrax.demo/?a=b", "V", std::nullopt},
        {"bad port", "https://www.veltrax.demo:x", "V", std::nullopt},
        {"space in base", "https://www.veltrax .demo", "V", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.base)
            useBundle({{"CFBundleShortVersionString", "2.9.3"}, {"KVXUpdateRepositoryBaseURL", *c.base}});
        else
            useBundle({{"CFBundleShortVersionString", "2.9.3"}});
        // The static lookup follows whichever bundle useBundle installed last.
        EXPECT_EQ(KVXSoftwareUpdateManager::sourceURLOfUpdateInfoForProductIdentifier(c.name), c.url);
    }
}

TEST_F(SoftwareUpdateManagerTest, CreationFailsWithItsLogLine) {
    struct Case {
        const char* label;
        std::optional<std::string> shortVersion;
        std::string name;
        std::string line;
    };
    const std::string noVersion =
        "KVXSoftwareUpdateManager: could not determine short version number of the current application\n";
    // Text that is not a version, an empty string and five dot-separated groups are all refused as
    // a short version. CFBundleVersion alone does not stand in for the short version. Each failure
    // returns null and logs exactly one line.
    const std::vector<Case> cases = {
        {"empty name", "2.9.3", "", "KVXSoftwareUpdateManager: could not generate URL for identifier ''\n"},
        {"no short version", std::nullopt, "Vantrel", noVersion},
        {"empty short version", "", "Vantrel", noVersion},
        {"short version no version text", "2.9 beta", "Vantrel", noVersion},
        {"five groups", "1.2.3.4.5", "Vantrel", noVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.shortVersion)
            useBundle({{"CFBundleShortVersionString", *c.shortVersion}});
        else
            useBundle({{"CFBundleVersion", "812"}});
        KVXLogCapture log;
        EXPECT_EQ(KVXSoftwareUpdateManager::initWithProductIdentifier(c.name, options()), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
    useBundle({{"CFBundleShortVersionString", "2.9.3"}});
    // With a valid bundle, creation succeeds and the download address matches what the static
    // lookup gives for the default host.
    auto manager = make();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->appVersion(), "2.9.3");
    EXPECT_EQ(manager->downloadURL(), "https://www.veltrax.demo/ProductRepository/Vantrel.plist");
    EXPECT_TRUE(http->requests().empty()) << "no automatic check asked for";
}

TEST_F(SoftwareUpdateManagerTest, InvalidUpdateInformationIsRejectedWithTheLineOfTheFirstBadKey) {
    struct Case {
        const char* label;
        const char* key;
        std::optional<KVXValue> value;  // nullopt: the key is removed
        std::string line;
    };
    const std::string prefix = "KVXSoftwareUpdateManager: received invalid update info: ";
    // Copies the valid feed's page table and sets one language to the given value, so a case can
    // break a single page.
    auto pagesWith = [&](std::string key, KVXValue value) {
        KVXDictionary d = test::validUpdateInfo().at("KVXProductURLs").dictionaryValue();
        d.insert_or_assign(std::move(key), std::move(value));
        return KVXValue(d);
    };
    // The build must be non-empty text. The minimum OS must be hex digits in text, without 0x and
    // with 17 digits too many. The product code must be a non-negative integer. The pages must be
    // a dictionary with non-empty language keys; file, relative, script and program-path pages are
    // refused. The release date must be a date. The version must be numeric text of at most four
    // groups.
    const std::vector<Case> cases = {
        {"no build", "KVXBuildNumber", std::nullopt, prefix + "build number error\n"},
        {"empty build", "KVXBuildNumber", KVXValue(""), prefix + "build number error\n"},
        {"numeric build", "KVXBuildNumber", KVXValue(812), prefix + "build number error\n"},
        {"no minimum OS", "KVXMinimumOSVersion", std::nullopt, prefix + "OS version error\n"},
        {"minimum OS with junk", "KVXMinimumOSVersion", KVXValue("10D0junk"), prefix + "OS version error\n"},
        {"minimum OS not hex", "KVXMinimumOSVersion", KVXValue("zz"), prefix + "OS version error\n"},
        {"minimum OS 17 digits", "KVXMinimumOSVersion", KVXValue("10000000000000000"), prefix + "OS version error\n"},
        {"minimum OS with 0x", "KVXMinimumOSVersion", KVXValue("0x10D0"), prefix + "OS version error\n"},
        {"minimum OS as number", "KVXMinimumOSVersion", KVXValue(4304), prefix + "OS version error\n"},
        {"no product code", "KVXProductCode", std::nullopt, prefix + "product SKU error\n"},
        {"real product code", "KVXProductCode", KVXValue(42.0), prefix + "product SKU error\n"},
        {"boolean product code", "KVXProductCode", KVXValue(true), prefix + "product SKU error\n"},
        {"text product code", "KVXProductCode", KVXValue("42"), prefix + "product SKU error\n"},
        {"negative product code", "KVXProductCode", KVXValue(-1), prefix + "product SKU error\n"},
        {"no product name", "KVXProductName", std::nullopt, prefix + "product name error\n"},
        {"empty product name", "KVXProductName", KVXValue(""), prefix + "product name error\n"},
        {"pages missing", "KVXProductURLs", std::nullopt, prefix + "product URL error\n"},
        {"pages as a list", "KVXProductURLs", KVXValue(KVXArray{"https://x.example"}), prefix + "product URL error\n"},
        {"empty language key", "KVXProductURLs", pagesWith("", "https://www.veltrax.demo/"),
         prefix + "localization key error\n"},
        {"empty page", "KVXProductURLs", pagesWith("fr", ""), prefix + "error in URL for language 'fr'\n"},
        {"page as a number", "KVXProductURLs", pagesWith("fr", 1), prefix + "error in URL for language 'fr'\n"},
        {"file page", "KVXProductURLs", pagesWith("fr", "file:///etc/passwd"),
         prefix + "error in URL for language 'fr'\n"},
        {"relative page", "KVXProductURLs", pagesWith("fr", "/vantrel.html"),
         prefix + "error in URL for language 'fr'\n"},
        {"script page", "KVXProductURLs", pagesWith("fr", "javascript:alert(1)"),
         prefix + "error in URL for language 'fr'\n"},
        {"program page", "KVXProductURLs", pagesWith("fr", "/usr/bin/xterm"),
         prefix + "error in URL for language 'fr'\n"},
        {"no release date", "KVXReleaseDate", std::nullopt, prefix + "release date error\n"},
        {"release date as text", "KVXReleaseDate", KVXValue("2026-12-01"), prefix + "release date error\n"},
        {"no version", "KVXVersionNumber", std::nullopt, prefix + "version specificier error\n"},
        {"version with letters", "KVXVersionNumber", KVXValue("3.0b1"), prefix + "version specificier error\n"},
        {"version of five groups", "KVXVersionNumber", KVXValue("3.0.0.0.1"), prefix + "version specificier error\n"},
        {"version as a number", "KVXVersionNumber", KVXValue(3.0), prefix + "version specificier error\n"},
    };
    // One manager serves every case, and each check replaces the previous result.
    auto manager = make();
    ASSERT_NE(manager, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KVXDictionary info = test::validUpdateInfo();
        if (c.value)
            info.insert_or_assign(c.key, *c.value);
        else
            info.erase(c.key);
        KVXLogCapture log;
        // The completion still runs for a rejected feed. The manager then reports no check, no
        // update and no information.
        ASSERT_TRUE(check(*manager, 200, test::feedText(info)));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        EXPECT_FALSE(manager->hasPerformedCheck());
        EXPECT_FALSE(manager->isRelevantUpdateAvailable());
        EXPECT_EQ(manager->updateInfo(), std::nullopt);
    }
    // Keys checked earlier win: a feed bad in two keys names the first.
    KVXDictionary twoBad = test::validUpdateInfo();
    // This feed lacks the version and has a real product code. The product code is checked first.
    twoBad.erase("KVXVersionNumber");
    twoBad.insert_or_assign("KVXProductCode", 4.2);
    KVXLogCapture log;
    check(*manager, 200, test::feedText(twoBad));
    EXPECT_EQ(log.lines(), std::vector<std::string>{prefix + "product SKU error\n"});
}

TEST_F(SoftwareUpdateManagerTest, ClientFailuresGiveOneDownloadProblemLine) {
    // What the real server can produce is in the Qt tests; these answers
    // come from the client itself.
    struct Case {
        const char* label;
        KVXHTTPError error;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"https to http", KVXHTTPError::insecureRedirect, "redirect from https to http refused"},
        {"refused", KVXHTTPError::network, "network error (Connection refused)"},
        {"too large", KVXHTTPError::tooLarge, "the answer is too large"},
    };
    auto manager = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KVXLogCapture log;
        bool done = false;
        manager->runCheck([&] { done = true; });
        // Fails the newest request, which is the one this runCheck just made. Only a network error
        // carries a detail text.
        http->fail(http->requests().size() - 1, c.error, c.error == KVXHTTPError::network ? "Connection refused" : "");
        loop->runPending();
        EXPECT_TRUE(done);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with(kDownloadProblem)) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
        EXPECT_FALSE(manager->hasPerformedCheck());
    }
    // A program without an HTTP client fails the same way, on the loop.
    KVXServices withoutClient = KVXServices::current();
    withoutClient.httpClient = nullptr;
    KVXServices::install(withoutClient);
    {
        KVXLogCapture log;
        bool done = false;
        manager->runCheck([&] { done = true; });
        // Even without a client the completion is not run at once: the check counts as running
        // until the loop turns. Callers therefore see the same order as with a real download.
        EXPECT_FALSE(done);
        EXPECT_TRUE(manager->isCheckRunning());
        loop->runPending();
        EXPECT_TRUE(done);
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{std::string(kDownloadProblem) + "no HTTP client is available\n"});
    }
    // Reinstalling the bundle also puts the fixture's HTTP client back into the services.
    useBundle({{"CFBundleShortVersionString", "2.9.3"}});
    // The deadline of the request is the manager's time-out.
    KVXSoftwareUpdateManager::Options quick = options();
    quick.downloadTimeout = 3;
    auto impatient = KVXSoftwareUpdateManager::initWithProductIdentifier("Vantrel", quick);
    KVXLogCapture log;
    bool done = false;
    impatient->runCheck([&] { done = true; });
    // The request carries the 3-second time-out. At 2.9 s the completion has not run, and by 3.1 s
    // it has, with one download-problem line.
    EXPECT_EQ(http->requests().back().request.timeout, 3.0);
    loop->advance(2.9);
    EXPECT_FALSE(done);
    loop->advance(0.2);
    EXPECT_TRUE(done);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with(kDownloadProblem)) << log.lines()[0];
}

TEST_F(SoftwareUpdateManagerTest, RequestsDuringACheckJoinIt) {
    auto manager = make();
    int first = 0, second = 0;
    manager->runCheck([&] { ++first; });
    EXPECT_TRUE(manager->isCheckRunning());
    // A second runCheck during a running check joins it: there is still one request, and each
    // completion runs once when the check ends.
    manager->runCheck([&] { ++second; });
    EXPECT_EQ(http->requests().size(), 1u);
    EXPECT_EQ(http->requests()[0].request.url, "https://www.veltrax.demo/ProductRepository/Vantrel.plist");
    // The body of the answer is capped at 256 KiB, which is 262144 bytes.
    EXPECT_EQ(http->requests()[0].request.maximumBodySize, 256u * 1024u);
    http->respondToLast(200, test::feedText(test::validUpdateInfo()));
    EXPECT_EQ(first + second, 0) << "completions run on the loop";
    loop->runPending();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(manager->isCheckRunning());
    EXPECT_TRUE(manager->hasPerformedCheck());
    EXPECT_TRUE(manager->isRelevantUpdateAvailable());
    // These values come from the valid feed. The notification identifier is built from the product
    // code, 42.
    EXPECT_EQ(manager->productCode(), 42u);
    EXPECT_EQ(manager->minimumOSVersionCode(), 0x1000u);
    EXPECT_EQ(manager->buildNumber(), "812");
    EXPECT_EQ(manager->localizedReleaseDateString(), "2026-12-01");
    EXPECT_EQ(manager->userNotificationIdentifierForAutomaticUpdates(), "KVXSoftwareUpdate-42");

    // A new check starts by forgetting the last result.
    manager->runCheck({});
    EXPECT_FALSE(manager->hasPerformedCheck());
    EXPECT_EQ(manager->updateInfo(), std::nullopt);
    EXPECT_EQ(http->requests().size(), 2u);
    // Destroying the manager cancels its download.
    manager.reset();
    EXPECT_TRUE(http->requests()[1].cancelled);
}

TEST_F(SoftwareUpdateManagerTest, TheThreeAlerts) {
    auto manager = make();
    auto& alerts = services.alerts->shown;

    manager->runAlertWithResults();  // no check yet
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "Could not contact update site");
    EXPECT_EQ(alerts[0].informativeText,
              "It was not possible to contact the update server via Internet. Please check your Internet connection "
              "or retry at a later time.");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"OK"});
    // Without a successful check there is no update alert to offer, but runAlertWithResults still
    // shows the contact failure.
    EXPECT_EQ(manager->alertForAvailableUpdate(), std::nullopt);

    // A feed offering the running version 2.9.3 gives the up-to-date alert.
    check(*manager, 200, test::feedText(test::validUpdateInfo("2.9.3")));
    manager->runAlertWithResults();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].messageText, "This software product is up-to-date");
    EXPECT_EQ(alerts[1].informativeText,
              "You are already using the latest version of this software package that is available for this "
              "operating system.");

    check(*manager, 200, test::feedText(test::validUpdateInfo("3.0")));
    services.alerts->answer = 1;  // Cancel
    manager->runAlertWithResults();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2].messageText, "A new version is available");
    EXPECT_EQ(alerts[2].informativeText,
              "The software package Vantrel, version 3.0 (Build 812), is available since 2026-12-01.\nClick on the "
              "Connect button below to open the download web site and get detailed information.");
    EXPECT_EQ(alerts[2].buttons, (std::vector<std::string>{"Connect", "Cancel", "Skip This Version"}));
    // Cancel opens nothing.
    EXPECT_TRUE(services.workspace->openedURLs.empty());
    services.alerts->answer = 0;  // Connect
    // Connect opens the English page, chosen from the LANG value set in options().
    manager->runAlertWithResults();
    EXPECT_EQ(services.workspace->openedURLs, std::vector<std::string>{"https://www.veltrax.demo/en/vantrel.html"});
    EXPECT_EQ(manager->skippedVersion(), "");
    services.alerts->answer = 2;  // Skip This Version
    manager->runAlertWithResults();
    // Skip records the offered version both in the manager and in the preferences.
    EXPECT_EQ(manager->skippedVersion(), "3.0");
    EXPECT_EQ(stored(KVXSoftwareUpdateManager::kSkippedVersionKey), KVXValue("3.0"));
    // A manual check still reports a skipped version: the user asked.
    check(*manager, 200, test::feedText(test::validUpdateInfo("3.0")));
    EXPECT_TRUE(manager->isRelevantUpdateAvailable());
    EXPECT_EQ(manager->alertForAvailableUpdate()->messageText, "A new version is available");
}

TEST_F(SoftwareUpdateManagerTest, FeedTextsInTheAlertAreCutAt200Characters) {
    auto manager = make();
    std::string longName;
    for (int i = 0; i < 300; ++i) longName += "é";  // two bytes each
    KVXDictionary info = test::validUpdateInfo();
    info.insert_or_assign("KVXProductName", longName);
    info.insert_or_assign("KVXBuildNumber", std::string(500, 'b'));
    check(*manager, 200, test::feedText(info));
    // The 300 two-byte characters are cut to 200 characters, which is 400 bytes, so no character
    // is split. The 500-byte build is cut to 200.
    const std::string text = manager->alertForAvailableUpdate()->informativeText;
    std::string cutName;
    for (int i = 0; i < 200; ++i) cutName += "é";
    EXPECT_TRUE(text.starts_with("The software package " + cutName + ", version 3.0 (Build " + std::string(200, 'b') +
                                 "), is available"))
        << text.substr(0, 60);
    EXPECT_EQ(manager->productName(), longName) << "the value itself stays whole";
}

TEST_F(SoftwareUpdateManagerTest, PageInTheUsersLanguage) {
    struct Case {
        const char* label;
        KVXSoftwareUpdateManager::Environment environment;
        KVXDictionary pages;
        std::optional<std::string> page;
    };
    const KVXDictionary three{{"de", "https://d.example/"}, {"en", "https://e.example/"}, {"fr", "https://f.example/"}};
    // LANGUAGE's colon-separated list, LC_ALL and LC_MESSAGES each take precedence over LANG. The
    // codeset and an @modifier are dropped. A regional page such as de_DE or pt-BR is tried before
    // the bare language. With no match English is used, and without English the first key in
    // sorted order.
    const std::vector<Case> cases = {
        {"LANG with region and codeset", {{"LANG", "de_DE.UTF-8"}}, three, "https://d.example/"},
        {"region page first",
         {{"LANG", "de_DE.UTF-8"}},
         {{"de", "https://d.example/"}, {"de_DE", "https://dd.example/"}},
         "https://dd.example/"},
        {"LANGUAGE list before LANG", {{"LANGUAGE", "fr:de"}, {"LANG", "de_DE.UTF-8"}}, three, "https://f.example/"},
        {"LANGUAGE list skips missing", {{"LANGUAGE", "it:de"}}, three, "https://d.example/"},
        {"LC_ALL before LANG", {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, three, "https://f.example/"},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fr_CA"}, {"LANG", "de_DE"}}, three, "https://f.example/"},
        {"modifier", {{"LANG", "de_DE@euro"}}, three, "https://d.example/"},
        {"hyphenated key",
         {{"LANG", "pt_BR.UTF-8"}},
         {{"en", "https://e.example/"}, {"pt-BR", "https://p.example/"}},
         "https://p.example/"},
        {"unknown language: English", {{"LANG", "it_IT.UTF-8"}}, three, "https://e.example/"},
        {"C locale: English", {{"LANG", "C.UTF-8"}}, three, "https://e.example/"},
        {"no environment: English", {}, three, "https://e.example/"},
        {"no English: first in sorted order",
         {{"LANG", "it_IT"}},
         {{"fr", "https://f.example/"}, {"de", "https://d.example/"}},
         "https://d.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KVXSoftwareUpdateManager::Options o = options();
        o.environment = c.environment;
        auto manager = KVXSoftwareUpdateManager::initWithProductIdentifier("Vantrel", o);
        KVXDictionary info = test::validUpdateInfo();
        info.insert_or_assign("KVXProductURLs", c.pages);
        check(*manager, 200, test::feedText(info));
        ASSERT_TRUE(manager->hasPerformedCheck());
        EXPECT_EQ(manager->localizedProductURL(), c.page);
    }
    // Each LANGUAGE entry is followed by its bare language (de_AT, then de), and LANG then adds
    // de_DE. The bare de is not repeated.
    EXPECT_EQ(KVXSoftwareUpdateManager::preferredLanguages({{"LANGUAGE", "de_AT:fr"}, {"LANG", "de_DE.UTF-8"}}),
              (std::vector<std::string>{"de_AT", "de", "fr", "de_DE"}));
}

TEST_F(SoftwareUpdateManagerTest, PreferencesAndPeriod) {
    auto manager = make();
    EXPECT_FALSE(manager->userPrefersAutomaticUpdateCheck());
    manager->setUserPrefersAutomaticUpdateCheck(true);
    EXPECT_EQ(stored(KVXSoftwareUpdateManager::kAutomaticCheckKey), KVXValue(true));
    EXPECT_TRUE(manager->userPrefersAutomaticUpdateCheck());
    store(KVXSoftwareUpdateManager::kAutomaticCheckKey, "yes");  // not a boolean
    // Only a stored boolean true counts; text does not turn the preference on.
    EXPECT_FALSE(manager->userPrefersAutomaticUpdateCheck());

    // Without a domain of its own the manager uses the program's.
    auto programs = KVXSoftwareUpdateManager::initWithProductIdentifier("Vantrel");
    programs->setUserPrefersAutomaticUpdateCheck(true);
    const KVXDictionary values =
        services.preferences->copyDomain(KVXServices::current().identifier(), KVXPreferencesScope::AnyHost);
    EXPECT_EQ(KVXFind(values, "AutoUpdateNotification") ? *KVXFind(values, "AutoUpdateNotification") : KVXValue(),
              KVXValue(true));

    // Zero, negative values and 0.999 are ignored, so the period stays at the one day set in
    // SetUp. A value of 1.0 is accepted.
    for (double ignored : {0.0, 0.999, -5.0}) {
        KVXSoftwareUpdateManager::setMinimumPeriodForAutomaticUpdateCheck(ignored);
        EXPECT_EQ(KVXSoftwareUpdateManager::minimumPeriodForAutomaticUpdateCheck(), kDay);
    }
    KVXSoftwareUpdateManager::setMinimumPeriodForAutomaticUpdateCheck(1.0);
    EXPECT_EQ(KVXSoftwareUpdateManager::minimumPeriodForAutomaticUpdateCheck(), 1.0);
}

namespace {

// The automatic check as the agent runs it: the user wants it, a program
// delegate routes the notifications.
class AutomaticUpdateCheckTest : public SoftwareUpdateManagerTest {
protected:
    // The delegate is in place before any manager exists, and automatic checks are switched on in
    // the preferences for every test.
    void SetUp() override {
        SoftwareUpdateManagerTest::SetUp();
        center->setDelegate(&application);
        store(KVXSoftwareUpdateManager::kAutomaticCheckKey, true);
    }
    // application is a member of this derived fixture and is destroyed before the base fixture's
    // center. The centre must therefore not keep pointing at it.
    void TearDown() override {
        center->setDelegate(nullptr);
        SoftwareUpdateManagerTest::TearDown();
    }
    // Answers the pending request and lets the loop run the follow-ups.
    void answer(int status, const std::string& body) {
        http->respondToLast(status, body);
        loop->runPending();
        loop->runPending();
    }
    std::size_t requestCount() const { return http->requests().size(); }

    KVXApplicationDelegate application;
};

}  // namespace

TEST_F(AutomaticUpdateCheckTest, TwoStartsWithinADayCheckOnceAfterASuccess) {
    KVXLogCapture log;
    auto first = make(true);
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_TRUE(log.contains("Performing automatic software update check.\n"));
    answer(200, test::feedText(test::validUpdateInfo()));
    // Success stores the wall time of the check. The loop was still at 0, so the stamp is kStart.
    EXPECT_EQ(stored(KVXSoftwareUpdateManager::kCheckTimeStampKey), KVXValue(KVXDate{kStart}));
    first.reset();

    // 20 hours is inside the one-day period. Adding 4 hours and 1 second gives 24 h plus 1 s, past
    // the period, so the third start checks.
    loop->advance(20 * 3600);
    auto second = make(true);
    EXPECT_EQ(requestCount(), 1u) << "checked less than a day ago";
    second.reset();

    loop->advance(4 * 3600 + 1);
    auto third = make(true);
    EXPECT_EQ(requestCount(), 2u);
}

TEST_F(AutomaticUpdateCheckTest, AFailedCheckRetriesAtTheNextStart) {
    struct Case {
        const char* label;
        int status;
        std::string body;
    };
    const std::vector<Case> failures = {
        {"server error", 503, "busy"},
        {"not a property list", 200, "<html>busy</html>"},
        {"invalid update information", 200, test::feedText({{"KVXBuildNumber", "812"}})},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.label);
        const std::size_t before = requestCount();
        auto manager = make(true);
        // A failure stores no time stamp and shows no notification, so the next start checks
        // again.
        ASSERT_EQ(requestCount(), before + 1) << "every start after a failure checks";
        answer(c.status, c.body);
        EXPECT_EQ(stored(KVXSoftwareUpdateManager::kCheckTimeStampKey), std::nullopt);
        EXPECT_TRUE(center->delivered.empty());
        // Each failure moves the clock on by a minute. After three failures the loop is at 180 s,
        // which gives the final stamp of kStart + 180.
        loop->advance(60);
    }
    auto manager = make(true);
    answer(200, test::feedText(test::validUpdateInfo()));
    EXPECT_EQ(stored(KVXSoftwareUpdateManager::kCheckTimeStampKey), KVXValue(KVXDate{kStart + 180}));
    EXPECT_EQ(center->delivered.size(), 1u);
}

TEST_F(AutomaticUpdateCheckTest, TimeStampsDecideWhetherAStartChecks) {
    struct Case {
        const char* label;
        std::optional<KVXValue> stamp;
        bool checks;
    };
    // A stamp within a day before or after the current time blocks the check. Twenty-five hours
    // ago, two days ahead, no stamp, or a stamp that is not a date all let the start check.
    const std::vector<Case> cases = {
        {"none", std::nullopt, true},
        {"two hours ago", KVXValue(KVXDate{kStart - 2 * 3600}), false},
        {"25 hours ago", KVXValue(KVXDate{kStart - 25 * 3600}), true},
        {"half a day ahead", KVXValue(KVXDate{kStart + 12 * 3600}), false},
        {"two days ahead: a clock once set wrong", KVXValue(KVXDate{kStart + 2 * kDay}), true},
        {"a text, not a date", KVXValue("yesterday"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The stamp is set before each manager starts, and nullopt is passed for the case with no
        // stamp.
        services.preferences->setValue(kDomain, KVXPreferencesScope::AnyHost,
                                       KVXSoftwareUpdateManager::kCheckTimeStampKey, c.stamp);
        const std::size_t before = requestCount();
        auto manager = make(true);
        EXPECT_EQ(requestCount(), before + (c.checks ? 1 : 0));
    }
}

TEST_F(AutomaticUpdateCheckTest, ARunningAgentChecksDailyAndFollowsTheSwitch) {
    store(KVXSoftwareUpdateManager::kAutomaticCheckKey, false);
    auto manager = make(true);
    EXPECT_EQ(requestCount(), 0u);
    // Automatic checks in the options give an hourly timer even while the user's switch is off, so
    // the switch is noticed within the hour.
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{3600.0});
    // Switched on in the configuration program: within the hour.
    store(KVXSoftwareUpdateManager::kAutomaticCheckKey, true);
    loop->advance(3600);
    ASSERT_EQ(requestCount(), 1u);
    answer(200, test::feedText(test::validUpdateInfo()));
    // The success came at 3600 s. Another 23 hours leave it just short of a day, and one more hour
    // reaches the day.
    loop->advance(23 * 3600);
    EXPECT_EQ(requestCount(), 1u);
    loop->advance(3600);
    EXPECT_EQ(requestCount(), 2u) << "a day after the last success";
    answer(200, test::feedText(test::validUpdateInfo()));
    // Switched off: no more checks.
    store(KVXSoftwareUpdateManager::kAutomaticCheckKey, false);
    loop->advance(3 * kDay);
    EXPECT_EQ(requestCount(), 2u);
    // A manager without automatic checks keeps no timer.
    manager.reset();
    EXPECT_EQ(loop->timerCount(), 0u);
    auto manual = make(false);
    // make(false) starts no timer.
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(AutomaticUpdateCheckTest, NotificationShowsTheUpdateAndASecondReplacesTheFirst) {
    auto manager = make(true);
    answer(200, test::feedText(test::validUpdateInfo()));
    ASSERT_EQ(center->delivered.size(), 1u);
    const KVXUserNotification& shown = center->delivered[0];
    EXPECT_EQ(shown.identifier, "KVXSoftwareUpdate-42");
    EXPECT_EQ(shown.title, "Update available");
    EXPECT_EQ(shown.subtitle, "Version 3.0");
    EXPECT_EQ(shown.informativeText, "Click to open web page.");
    EXPECT_EQ(shown.actionButtonTitle, "Open");
    ASSERT_EQ(shown.additionalActions.size(), 1u);
    EXPECT_EQ(shown.additionalActions[0].identifier, KVXSoftwareUpdateManager::kSkipActionIdentifier);
    EXPECT_EQ(shown.additionalActions[0].title, "Skip This Version");
    // The application now holds a delegate under this notification's identifier.
    EXPECT_EQ(application.userNotificationCenterDelegatesByIdentifier().count("KVXSoftwareUpdate-42"), 1u);

    // A day and an hour later the timer's check finds 3.0.1. The new notification has the same
    // identifier as the first, so it replaces it and one remains shown.
    loop->advance(kDay + 3600);
    answer(200, test::feedText(test::validUpdateInfo("3.0.1")));
    EXPECT_EQ(center->delivered.size(), 2u);
    ASSERT_EQ(center->shown.size(), 1u);
    EXPECT_EQ(center->shown[0].subtitle, "Version 3.0.1");

    // Nothing to tell: up to date, or not for this system.
    manager.reset();
    loop->advance(2 * kDay);
    auto upToDate = make(true);
    answer(200, test::feedText(test::validUpdateInfo("2.9.3")));
    upToDate.reset();
    loop->advance(2 * kDay);
    // Version 10.12 gives 4288, below the feed's minimum 10D0 read as hex (4304), so 3.0 is not
    // for this system. updateVersionInfo makes the process info read the changed release.
    osRelease->version = "10.12";
    KVXProcessInfo::updateVersionInfo();
    auto tooOld = make(true);
    answer(200, test::feedText(test::validUpdateInfo("3.0", "10D0")));
    // Neither the up-to-date check nor the too-old check added a delivery.
    EXPECT_EQ(center->delivered.size(), 2u);
}

TEST_F(AutomaticUpdateCheckTest, ActivationOpensTheWebPageOnlyForWebAddresses) {
    auto manager = make(true);
    answer(200, test::feedText(test::validUpdateInfo()));
    ASSERT_EQ(center->shown.size(), 1u);
    const KVXUserNotification shown = center->shown[0];
    // Activating the notification itself and activating its action button both open the English
    // page.
    center->activate(shown);
    center->activate(shown, KVXUserNotification::kActionButtonIdentifier);
    EXPECT_EQ(services.workspace->openedURLs, (std::vector<std::string>{"https://www.veltrax.demo/en/vantrel.html",
                                                                        "https://www.veltrax.demo/en/vantrel.html"}));
    // Another program's notification is not this manager's business.
    KVXUserNotification other = shown;
    other.identifier = "KVXSoftwareUpdate-7";
    center->activate(other);
    EXPECT_EQ(services.workspace->openedURLs.size(), 2u);
    // Presentation is decided by identifier: only this manager's own KVXSoftwareUpdate-42 is
    // allowed.
    EXPECT_EQ(manager->userNotificationCenterShouldPresentNotification(*center, other), false);
    EXPECT_EQ(manager->userNotificationCenterShouldPresentNotification(*center, shown), true);

    // A feed naming a page of another scheme is refused as a whole, so
    // nothing is ever shown or opened for it.
    for (const char* page : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "mailto:a@b.example"}) {
        SCOPED_TRACE(page);
        manager.reset();
        // Two days later the new manager's automatic start checks again.
        loop->advance(2 * kDay);
        center->shown.clear();
        manager = make(true);
        KVXDictionary info = test::validUpdateInfo("3.1");
        info.insert_or_assign("KVXProductURLs", KVXDictionary{{"en", page}});
        answer(200, test::feedText(info));
        EXPECT_TRUE(center->shown.empty());
        services.alerts->answer = 0;
        manager->runAlertWithResults();
        // A refused feed leaves no result, so the alert is the contact failure.
        EXPECT_EQ(services.alerts->shown.back().messageText, "Could not contact update site");
    }
    EXPECT_EQ(services.workspace->openedURLs.size(), 2u);
}

TEST_F(AutomaticUpdateCheckTest, SkippedVersionIsNotOfferedAgainButANewerOneIs) {
    auto manager = make(true);
    answer(200, test::feedText(test::validUpdateInfo("3.0")));
    ASSERT_EQ(center->shown.size(), 1u);
    // The skip action records 3.0 and removes the shown notification from the centre.
    center->activate(center->shown[0], KVXSoftwareUpdateManager::kSkipActionIdentifier);
    EXPECT_EQ(manager->skippedVersion(), "3.0");
    EXPECT_EQ(center->removed, std::vector<std::string>{"KVXSoftwareUpdate-42"});
    EXPECT_TRUE(center->shown.empty());
    EXPECT_TRUE(services.workspace->openedURLs.empty()) << "skipping opens nothing";

    struct Case {
        const char* published;
        bool notified;
    };
    // Only a version newer than the skipped one notifies. 3.0, 3.0.0 and even 2.9.9, which is
    // newer than the running 2.9.3, stay silent, while 3.0.1 and 3.1 notify.
    for (const Case& c :
         std::vector<Case>{{"3.0", false}, {"3.0.0", false}, {"2.9.9", false}, {"3.0.1", true}, {"3.1", true}}) {
        SCOPED_TRACE(c.published);
        const std::size_t before = center->delivered.size();
        // A day and an hour is long enough for the hourly timer to have started a check.
        loop->advance(kDay + 3600);
        ASSERT_TRUE(manager->isCheckRunning());
        answer(200, test::feedText(test::validUpdateInfo(c.published)));
        EXPECT_EQ(center->delivered.size(), before + (c.notified ? 1 : 0));
    }
}

TEST_F(AutomaticUpdateCheckTest, ApplicationDelegateCreatesTheManagerAndChecksOnRequest) {
    // Its updateManagerOptions returns the fixture's options, so the manager runs on the manual
    // clock and the test domain.
    struct AgentDelegate : KVXApplicationDelegate {
        KVXSoftwareUpdateManager::Options updateManagerOptions() const override { return managerOptions; }
        KVXSoftwareUpdateManager::Options managerOptions;
    };
    {
        // Without the names set, setup creates no manager, and a requested check shows the
        // contact-failure alert at once.
        KVXApplicationDelegate noRepository;
        noRepository.setupApplicationSupport();
        EXPECT_EQ(noRepository.updateManager(), nullptr);
        noRepository.checkForSoftwareUpdate();
        ASSERT_EQ(services.alerts->shown.size(), 1u);
        EXPECT_EQ(services.alerts->shown[0].messageText, "Could not contact update site");
    }
    AgentDelegate agent;
    agent.managerOptions = options(true);
    // The last argument is the repository name, which appears escaped as Vantrel%20Menu in the
    // download address.
    agent.setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
        "Vantrel", 1, 0x250, "Vantrel", "Vantrel Menu");
    // The manager is created only by setupApplicationSupport.
    EXPECT_EQ(agent.updateManager(), nullptr);
    ASSERT_TRUE(agent.setupApplicationSupport());
    ASSERT_NE(agent.updateManager(), nullptr);
    EXPECT_EQ(agent.updateManager()->downloadURL(), "https://www.veltrax.demo/ProductRepository/Vantrel%20Menu.plist");
    EXPECT_EQ(requestCount(), 1u) << "the agent's automatic check";
    answer(200, test::feedText(test::validUpdateInfo()));

    agent.checkForSoftwareUpdate();
    EXPECT_EQ(services.alerts->shown.size(), 1u) << "the alert waits for the check";
    answer(200, test::feedText(test::validUpdateInfo("2.9.3")));
    ASSERT_EQ(services.alerts->shown.size(), 2u);
    EXPECT_EQ(services.alerts->shown[1].messageText, "This software product is up-to-date");

    int opened = 0;
    agent.orderFrontStandardKVXAboutPanel();  // no opener installed: nothing
    KVXApplicationDelegate::setAboutPanelOpener([&] { ++opened; });
    agent.orderFrontStandardKVXAboutPanel();
    // An empty opener returns to doing nothing, so only the middle call is counted.
    KVXApplicationDelegate::setAboutPanelOpener({});
    agent.orderFrontStandardKVXAboutPanel();
    EXPECT_EQ(opened, 1);
}
