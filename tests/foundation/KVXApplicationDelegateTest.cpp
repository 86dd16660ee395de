/*
 * Checks the application delegate's identity defaults, version text, notification routing, contact
 * actions and startup checks against a bundle written to a temporary folder. The fixture owns test
 * services and a temporary folder. useBundle writes an Info.plist and English string tables,
 * installs a bundle over them with a fixed OS release, and refreshes process version info, so a
 * delegate made earlier still reads the newest bundle, as PresentedVersion shows. Results are read
 * back from the recording services: opened URLs, shown alerts, terminations and captured log
 * lines.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXOSReleaseSource.h"
#include "foundation/KVXProcessInfo.h"
#include "tests/support/RecordingNotificationDelegate.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using vantrel::test::stringsTable;

namespace {

// Always reports Debian GNU/Linux 12 with an empty third field, so the version gate and the alert
// text do not depend on the machine running the tests.
class FixedOSRelease : public KVXOSReleaseSource {
public:
    std::optional<KVXOSReleaseFields> read() override { return KVXOSReleaseFields{"Debian GNU/Linux", "12", ""}; }
};

class ApplicationDelegateTest : public ::testing::Test {
protected:
    // Each call writes a fresh folder, A1.app, A2.app and so on, so a later call never reads an
    // earlier bundle's files. Info.plist and Localizable.strings are always written;
    // InfoPlist.strings is written only when localizedInfo has entries.
    void useBundle(std::initializer_list<std::pair<std::string_view, std::string_view>> info,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> localizable = {},
                   std::initializer_list<std::pair<std::string_view, std::string_view>> localizedInfo = {}) {
        std::string contents = "A" + std::to_string(++bundles) + ".app/Contents";
        dir.write(contents + "/Info.plist", stringsTable(info));
        dir.write(contents + "/Resources/en.lproj/Localizable.strings", stringsTable(localizable));
        if (localizedInfo.size())
            dir.write(contents + "/Resources/en.lproj/InfoPlist.strings", stringsTable(localizedInfo));
        // Starts from the services installed now and replaces only the main bundle and the OS
        // release, so the other recording services stay in place.
        KVXServices s = KVXServices::current();
        s.mainBundle = std::make_shared<KVXBundle>(dir.path() + "/" + contents, std::vector<std::string>{"en"});
        s.osRelease = std::make_shared<FixedOSRelease>();
        KVXServices::install(s);
        // Runs after install so the version info is taken from the bundle just installed.
        KVXProcessInfo::updateVersionInfo();
    }

    test::TestServices services;
    test::TempDir dir;
    // Counter behind the folder names; the first bundle is A1.app.
    int bundles = 0;
};

// Accepts every notification; the routing test only passes it through to the delegate's callbacks.
class NullCenter : public KVXUserNotificationCenter {
public:
    bool deliverNotification(const KVXUserNotification&) override { return true; }
};

}  // namespace

// Without a setter call the delegate carries generic defaults, and constructing one makes it the
// current delegate.
TEST_F(ApplicationDelegateTest, IdentityDefaultsAndSetter) {
    KVXApplicationDelegate d;
    EXPECT_EQ(d.applicationName(), "KVX Generic Application");
    EXPECT_EQ(d.productCode(), 1u);
    EXPECT_EQ(d.versionCode(), 0x100u);
    EXPECT_EQ(d.feedbackSubject(), "Default%20Subject");
    EXPECT_EQ(d.maximumOSVersionCode(), 0u);
    EXPECT_EQ(KVXApplicationDelegate::current(), &d);
    // Sets name, product code, version code, feedback subject (passed already percent-encoded) and
    // update repository name, in that order.
    d.setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
        "Vantrel", 7, 0x250, "Vantrel%20Feedback", "Vantrel");
    EXPECT_EQ(d.applicationName(), "Vantrel");
    EXPECT_EQ(d.versionCode(), 0x250u);
    EXPECT_EQ(d.updateRepositoryName(), "Vantrel");
}

// The text is "Version" plus the short version, with "(Build n)" added when CFBundleVersion
// exists. An InfoPlist.strings value wins over Info.plist. Without a short version there is no
// text at all, even when a build number exists.
TEST_F(ApplicationDelegateTest, PresentedVersion) {
    useBundle({{"CFBundleShortVersionString", "2.5"}});
    KVXApplicationDelegate d;
    EXPECT_EQ(d.presentedVersion(), "Version 2.5");

    useBundle({{"CFBundleShortVersionString", "2.5"}, {"CFBundleVersion", "592"}});
    EXPECT_EQ(d.presentedVersion(), "Version 2.5 (Build 592)");

    useBundle({{"CFBundleShortVersionString", "2.5"}}, {}, {{"CFBundleShortVersionString", "2.5 beta"}});
    EXPECT_EQ(d.presentedVersion(), "Version 2.5 beta");

    useBundle({{"CFBundleVersion", "592"}});
    EXPECT_EQ(d.presentedVersion(), std::nullopt);
}

// A window resume failure maps to a fixed error: library domain, code 9200 and an English
// description.
TEST_F(ApplicationDelegateTest, WindowResumeError) {
    KVXError e = KVXApplicationDelegate::errorForWindowResumeFailure();
    EXPECT_EQ(e.domain, "com.veltrax.library");
    EXPECT_EQ(e.code, 9200);
    EXPECT_EQ(e.localizedDescription, "Received Resume restoration information for unknown window.");
}

// Delegates are keyed by identifier. Registering again for "update" replaces the first, so only
// the second records delivery and activation, and "other" reaches nobody.
TEST_F(ApplicationDelegateTest, NotificationsRouteByIdentifier) {
    KVXApplicationDelegate d;
    NullCenter center;
    auto first = std::make_shared<test::RecordingNotificationDelegate>(true);
    auto second = std::make_shared<test::RecordingNotificationDelegate>();
    d.registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(first, "update");
    d.registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(second, "update");  // replaces
    EXPECT_EQ(d.userNotificationCenterDelegatesByIdentifier().size(), 1u);

    KVXUserNotification update{"update", "t", "i", ""};
    KVXUserNotification other{"other", "t", "i", ""};
    d.userNotificationCenterDidDeliverNotification(center, update);
    d.userNotificationCenterDidActivateNotification(center, update);
    d.userNotificationCenterDidDeliverNotification(center, other);
    EXPECT_EQ(second->delivered, std::vector<std::string>{"update"});
    EXPECT_EQ(second->activated, std::vector<std::string>{"update"});
    EXPECT_TRUE(first->delivered.empty());
    EXPECT_EQ(d.userNotificationCenterShouldPresentNotification(center, update), false);  // does not answer
    EXPECT_EQ(d.userNotificationCenterShouldPresentNotification(center, other), false);   // no delegate

    // Registering the delegate built with true again for "update" replaces the second one; the
    // answer then follows the registered delegate.
    d.registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(first, "update");
    EXPECT_EQ(d.userNotificationCenterShouldPresentNotification(center, update), true);
}

// A null delegate or an empty identifier throws std::logic_error with a fixed message; FAIL()
// catches a call that returns instead of throwing.
TEST_F(ApplicationDelegateTest, RegistrationProgrammingErrors) {
    KVXApplicationDelegate d;
    try {
        d.registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(nullptr, "x");
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no delegate specified");
    }
    try {
        d.registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(
            std::make_shared<test::RecordingNotificationDelegate>(), "");
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "identifier missing");
    }
}

// The feedback address from Info.plist and the subject set on the delegate form a mailto URL. The
// web site comes from the URL_WEBSITE string. Both go to the recording workspace in call order.
TEST_F(ApplicationDelegateTest, ContactActionsOpenURLs) {
    useBundle({{"KVXFeedbackAddress", "me@example.org"}}, {{"URL_WEBSITE", "https://example.org/"}});
    KVXApplicationDelegate d;
    d.setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName("V", 1, 1, "Hi%20there",
                                                                                              "");
    d.contactAuthor();
    d.contactWebSite();
    EXPECT_EQ(services.workspace->openedURLs,
              (std::vector<std::string>{"mailto:me@example.org?subject=Hi%20there", "https://example.org/"}));
}

// With no URL_WEBSITE string, setup logs one internal error line. It still makes the delegate the
// notification center's delegate, and contactWebSite then opens nothing.
TEST_F(ApplicationDelegateTest, EnvironmentCheckLogsMissingWebSite) {
    useBundle({});
    KVXApplicationDelegate d;
    KVXLogCapture log;
    d.setupApplicationSupport();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"***Internal error detected: localized URL for application web "
                                                    "site is not defined in string table.\n"});
    EXPECT_EQ(services.services().userNotifications->delegate(), &d);
    d.contactWebSite();  // nothing to open
    EXPECT_TRUE(services.workspace->openedURLs.empty());
}

// The OS check runs only when a maximum OS version code is set. With 0 it is skipped, and with a
// code above the running system's it passes. When the maximum equals the running system's code,
// setup fails with a critical alert.
TEST_F(ApplicationDelegateTest, VersionGate) {
    useBundle({{"CFBundleShortVersionString", "2.5"}}, {{"URL_WEBSITE", "https://example.org/"}});
    {
        KVXApplicationDelegate open;  // gate off: never checks
        EXPECT_TRUE(open.setupApplicationSupport());
        EXPECT_TRUE(services.alerts->shown.empty());
        EXPECT_TRUE(services.application->terminations.empty());
    }
    {
        KVXApplicationDelegate below;
        below.setMaximumOSVersionCode(4609);  // Debian 12 is 4608
        EXPECT_TRUE(below.setupApplicationSupport());
        EXPECT_TRUE(services.alerts->shown.empty());
    }
    KVXApplicationDelegate gated;
    gated.setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName("Vantrel", 1, 0x250,
                                                                                                  "", "");
    gated.setMaximumOSVersionCode(4608);
    // With answer 0 the site is opened and one termination with value 0 is requested.
    services.alerts->answer = 0;
    EXPECT_FALSE(gated.setupApplicationSupport());  // the caller must stop starting up
    ASSERT_EQ(services.alerts->shown.size(), 1u);
    const KVXAlert& alert = services.alerts->shown[0];
    EXPECT_EQ(alert.style, KVXAlert::Style::Critical);
    EXPECT_EQ(alert.messageText, "Unknown operating system version");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open web page", "Cancel"}));
    // The informative text names the release from FixedOSRelease and the delegate's name, and ends
    // with the presented version from the bundle.
    EXPECT_EQ(alert.informativeText.substr(0, 52), "You are using Debian GNU/Linux 12. Vantrel has not b");
    EXPECT_TRUE(alert.informativeText.ends_with("\n\nThis is Vantrel Version 2.5."));
    EXPECT_EQ(services.workspace->openedURLs, std::vector<std::string>{"https://example.org/"});
    EXPECT_EQ(services.application->terminations, std::vector<int>{0});
}
