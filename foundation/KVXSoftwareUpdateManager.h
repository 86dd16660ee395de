#pragma once

// Finds out whether a newer version of the running program is published: it
// downloads a small property list (the update information) from the maker's
// product repository, validates it, compares its version with the running
// one and tells the user, with a modal alert on request or with a desktop
// notification after an automatic check (at most once per period). Nothing
// beyond that list is downloaded; the only action offered is opening the
// product's web page.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXAlertPresenter.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXUserNotificationCenter.h"
#include "foundation/KVXValue.h"
#include "foundation/KVXVersionNumber.h"

namespace vantrel {

class KVXHTTPTask;
struct KVXHTTPResponse;

// How a KVXSoftwareUpdateManager works.
struct KVXSoftwareUpdateOptions {
    // Check automatically when the user prefers it, now and (re-evaluated
    // hourly) once per period for as long as the manager lives.
    bool automaticChecks = false;
    // Where the preferences live; empty: KVXServices::identifier().
    std::string preferencesDomain = {};
    // Seconds a download may take.
    double downloadTimeout = 20.0;
    // The date of time stamps; empty: the system clock.
    std::function<KVXDate()> wallClock = {};
    // The variables the preferred language is read from (LANGUAGE, LC_ALL,
    // LC_MESSAGES, LANG); nullopt: the process's environment at creation.
    std::optional<std::map<std::string, std::string, std::less<>>> environment = std::nullopt;
};

class KVXSoftwareUpdateManager : public KVXUserNotificationCenterDelegate,
                                 public std::enable_shared_from_this<KVXSoftwareUpdateManager> {
public:
    static constexpr const char* kClassName = "KVXSoftwareUpdateManager";
    // Info.plist key of the repository's base address.
    static constexpr const char* kRepositoryBaseURLKey = "KVXUpdateRepositoryBaseURL";
    static constexpr const char* kDefaultRepositoryBaseURL = "https://www.veltrax.demo";
    // Preference keys (any-host scope of the manager's domain).
    static constexpr const char* kAutomaticCheckKey = "AutoUpdateNotification";
    static constexpr const char* kCheckTimeStampKey = "AutoUpdateCheckTimeStamp";
    static constexpr const char* kSkippedVersionKey = "AutoUpdateSkippedVersion";
    // The notification's action that skips the offered version.
    static constexpr const char* kSkipActionIdentifier = "skip";
    // Characters of a feed text shown in an alert at most.
    static constexpr std::size_t kMaximumShownTextLength = 200;
    // How often a running program re-evaluates the automatic check.
    static constexpr double kReevaluationInterval = 3600.0;
    static constexpr double kReevaluationTolerance = 600.0;

    // The repository address for a product: the bundle's
    // "KVXUpdateRepositoryBaseURL" (absent: the maker's web site) +
    // "/ProductRepository/" + the name percent-encoded as one path segment +
    // ".plist". Only https, or http to a loopback host; nullopt for an empty
    // name or any other base.
    static std::optional<std::string> sourceURLOfUpdateInfoForProductIdentifier(std::string_view name);

    using Options = KVXSoftwareUpdateOptions;

    // A manager, or null (with a log line) when no address can be made for
    // the name or the running program has no valid short version.
    static std::shared_ptr<KVXSoftwareUpdateManager> initWithProductIdentifier(std::string_view name,
                                                                               Options options = {});
    ~KVXSoftwareUpdateManager() override;

    bool userPrefersAutomaticUpdateCheck() const;
    void setUserPrefersAutomaticUpdateCheck(bool prefers);
    // Seconds between automatic checks (a day at start); below 1.0 ignored.
    static double minimumPeriodForAutomaticUpdateCheck();
    static void setMinimumPeriodForAutomaticUpdateCheck(double seconds);

    // The date used for time stamps.
    using WallClock = std::function<KVXDate()>;
    void setWallClock(WallClock clock);
    // The variables the preferred language is read from.
    using Environment = std::map<std::string, std::string, std::less<>>;
    void setEnvironment(Environment environment);

    // Starts a check; `completion` (may be empty) runs on the run loop when
    // it has ended, never inside this call. A request while a check runs
    // joins it.
    void runCheck(std::function<void()> completion);
    bool isCheckRunning() const { return static_cast<bool>(task_) || checkQueued_; }

    // Shows the last check's result as a modal alert.
    void runAlertWithResults();
    // Checks when the last successful automatic check is a period or more
    // ago (or absent, or in the future); notifies on the next turn.
    void runAutomaticUpdateCheckIfNecessary();
    // Posts the desktop notification when the last check found an update the
    // user did not skip.
    void showUserNotificationWithResultsIfNecessary();

    // Result of the last check.
    bool hasPerformedCheck() const { return hasPerformedCheck_; }
    bool isRelevantUpdateAvailable() const { return isRelevantUpdateAvailable_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& downloadURL() const { return downloadURL_; }
    const std::optional<KVXDictionary>& updateInfo() const { return updateInfo_; }

    // Values of the update information (empty or 0 without one).
    std::string buildNumber() const;
    std::string productName() const;
    std::string versionNumber() const;
    std::optional<KVXDate> releaseDate() const;
    std::uint64_t productCode() const;
    std::uint64_t minimumOSVersionCode() const;
    // The release date as year-month-day in UTC; empty without one.
    std::string localizedReleaseDateString() const;
    // The page in the user's language (then "en", then the first language
    // in sorted order); nullopt without one.
    std::optional<std::string> localizedProductURL() const;
    // The languages the environment prefers, most preferred first, each in
    // its forms from specific to general ("de_DE", "de").
    static std::vector<std::string> preferredLanguages(const Environment& environment);

    // The alert of a check that obtained no valid update information.
    static KVXAlert alertForFailedCheck();
    // The alert for an available update; nullopt before a successful check.
    std::optional<KVXAlert> alertForAvailableUpdate() const;
    // "KVXSoftwareUpdate-<product code>".
    std::string userNotificationIdentifierForAutomaticUpdates() const;

    // The version the user asked not to be offered again; empty when none.
    std::string skippedVersion() const;
    void skipVersion(const std::string& version);

    // Notification routing: presents this manager's notification, and on
    // activation opens the page or skips the version.
    std::optional<bool> userNotificationCenterShouldPresentNotification(
        KVXUserNotificationCenter& center, const KVXUserNotification& notification) override;
    void userNotificationCenterDidActivateNotification(KVXUserNotificationCenter& center,
                                                       const KVXUserNotification& notification) override;

    // Use initWithProductIdentifier.
    struct Token {};
    KVXSoftwareUpdateManager(Token, std::string downloadURL, std::string appVersion, KVXVersionNumber running,
                             Options options);

private:
    void startDownload();
    void finishCheck(const KVXHTTPResponse& response);
    bool acceptUpdateInfo(const KVXValue& root);
    void completeCheck();
    bool isSkipped(const std::string& version) const;
    std::string domain() const;
    std::optional<KVXValue> preference(std::string_view key) const;
    void setPreference(std::string_view key, std::optional<KVXValue> value);
    const KVXValue* info(std::string_view key) const;

    std::string downloadURL_;
    std::string appVersion_;
    KVXVersionNumber running_;
    Options options_;
    WallClock wallClock_;
    Environment environment_;
    bool hasPerformedCheck_ = false;
    bool isRelevantUpdateAvailable_ = false;
    std::optional<KVXDictionary> updateInfo_;
    std::unique_ptr<KVXHTTPTask> task_;
    std::unique_ptr<KVXHTTPTask> finishedTask_;
    bool checkQueued_ = false;
    std::vector<std::function<void()>> completions_;
    std::unique_ptr<KVXTimer> reevaluationTimer_;
    // What the last notification offered.
    std::string notifiedIdentifier_;
    std::string notifiedVersion_;
    std::optional<std::string> notifiedPage_;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
