#pragma once

// The common base of both programs' controllers: identity, common start-up,
// localized texts, the presented version, user-notification routing and the
// menu actions for feedback and web site.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXSoftwareUpdateManager.h"
#include "foundation/KVXUserNotificationCenter.h"

namespace vantrel {

struct KVXError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
};

class KVXApplicationDelegate : public KVXUserNotificationCenterDelegate {
public:
    KVXApplicationDelegate();
    ~KVXApplicationDelegate() override;
    KVXApplicationDelegate(const KVXApplicationDelegate&) = delete;
    KVXApplicationDelegate& operator=(const KVXApplicationDelegate&) = delete;

    // The delegate of the running program (the most recently created one that
    // still lives); null when there is none, as in most tests.
    static KVXApplicationDelegate* current();

    // Identity.
    const std::string& applicationName() const { return applicationName_; }
    std::uint64_t productCode() const { return productCode_; }
    std::uint64_t versionCode() const { return versionCode_; }
    const std::string& feedbackSubject() const { return feedbackSubject_; }
    const std::string& updateRepositoryName() const { return updateRepositoryName_; }
    std::uint64_t maximumOSVersionCode() const { return maximumOSVersionCode_; }
    void setMaximumOSVersionCode(std::uint64_t code) { maximumOSVersionCode_ = code; }
    void setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
        std::string name, std::uint64_t product, std::uint64_t version, std::string feedbackSubject,
        std::string updateRepositoryName);

    // "Version 2.5 (Build 592)"; nullopt when the bundle has no short version.
    std::optional<std::string> presentedVersion() const;
    static KVXError errorForWindowResumeFailure();

    // Localized text that picks the "-Polite" table where polite forms apply.
    static std::string localizedUIPolitenessAgnosticStringForKeyValueTable(std::string_view key, std::string_view value,
                                                                           std::string_view table);

    // The event log of the program's controller; the base ignores the text.
    virtual void appendDiagnosticLogMessage(std::string_view message);

    // User-notification routing by notification identifier.
    void registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(
        std::shared_ptr<KVXUserNotificationCenterDelegate> delegate, const std::string& identifier);
    const std::map<std::string, std::shared_ptr<KVXUserNotificationCenterDelegate>, std::less<>>&
    userNotificationCenterDelegatesByIdentifier() const {
        return delegatesByIdentifier_;
    }
    void userNotificationCenterDidDeliverNotification(KVXUserNotificationCenter& center,
                                                      const KVXUserNotification& notification) override;
    void userNotificationCenterDidActivateNotification(KVXUserNotificationCenter& center,
                                                       const KVXUserNotification& notification) override;
    std::optional<bool> userNotificationCenterShouldPresentNotification(
        KVXUserNotificationCenter& center, const KVXUserNotification& notification) override;

    // Menu actions.
    void contactAuthor();
    void contactWebSite();
    // Checks for a newer version and shows the result in an alert when the
    // check has ended; without a manager, the "could not contact" alert.
    void checkForSoftwareUpdate();
    // Opens the about panel through the installed opener; none: nothing.
    void orderFrontStandardKVXAboutPanel();
    // Installed by the program's user-interface side.
    static void setAboutPanelOpener(std::function<void()> opener);

    // The update manager made by setupApplicationSupport; null before, and
    // when none could be made for the update repository name.
    const std::shared_ptr<KVXSoftwareUpdateManager>& updateManager() const { return updateManager_; }
    // The options the manager is made with; the agent turns automatic checks on.
    virtual KVXSoftwareUpdateManager::Options updateManagerOptions() const { return {}; }

    // Common start-up, called by the subclass at launch. False when the
    // operating-system version gate refused this system: the program has been
    // told to terminate, and the subclass must not go on starting up.
    bool setupApplicationSupport();
    void checkApplicationEnvironment();

private:
    KVXUserNotificationCenterDelegate* delegateFor(const KVXUserNotification& notification) const;

    std::string applicationName_ = "KVX Generic Application";
    std::uint64_t productCode_ = 1;
    std::uint64_t versionCode_ = 0x100;
    std::string feedbackSubject_ = "Default%20Subject";
    std::string updateRepositoryName_;
    std::uint64_t maximumOSVersionCode_ = 0;
    std::map<std::string, std::shared_ptr<KVXUserNotificationCenterDelegate>, std::less<>> delegatesByIdentifier_;
    KVXApplicationDelegate* previous_ = nullptr;
    std::shared_ptr<KVXSoftwareUpdateManager> updateManager_;
};

}  // namespace vantrel
