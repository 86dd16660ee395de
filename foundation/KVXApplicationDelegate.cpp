/*
 * Implements the shared controller base. It keeps a process-wide pointer to the newest living
 * delegate, identity fields and localized texts resolved through the main bundle in force. It
 * routes user notifications to delegates registered per notification identifier and carries the
 * feedback, web-site, update and about-panel actions. setupApplicationSupport is the launch path:
 * it may refuse the running system and terminate. Otherwise it installs this object as the
 * notification center's delegate and makes the update manager.
 */
#include "foundation/KVXApplicationDelegate.h"

#include <stdexcept>

#include "foundation/KVXAlertPresenter.h"
#include "foundation/KVXApplicationHost.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel {

namespace {
constexpr const char* kSupportTable = "KVXApplicationSupport";

// One function for the whole process, not one per delegate, so the user-interface side can install
// it independently of any delegate's lifetime.
std::function<void()>& aboutPanelOpener() {
    static std::function<void()> opener;
    return opener;
}

KVXApplicationDelegate*& currentDelegate() {
    static KVXApplicationDelegate* delegate = nullptr;
    return delegate;
}

std::string localized(std::string_view key) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(key, "", kSupportTable);
}
}  // namespace

// Delegates form a stack: each remembers the one current when it was made and becomes current
// itself.
KVXApplicationDelegate::KVXApplicationDelegate() : previous_(currentDelegate()) { currentDelegate() = this; }

KVXApplicationDelegate::~KVXApplicationDelegate() {
    // Only the current delegate hands the role back to the one it replaced; destroying an older
    // one leaves the current pointer as it is.
    if (currentDelegate() == this) currentDelegate() = previous_;
    auto& center = KVXServices::current().userNotifications;
    // The center may be absent here; its delegate is cleared only when it is this object, so a
    // center another delegate took over keeps its delegate.
    if (center && center->delegate() == this) center->setDelegate(nullptr);
}

KVXApplicationDelegate* KVXApplicationDelegate::current() { return currentDelegate(); }

void KVXApplicationDelegate::setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
    std::string name, std::uint64_t product, std::uint64_t version, std::string feedbackSubject,
    std::string updateRepositoryName) {
    applicationName_ = std::move(name);
    productCode_ = product;
    versionCode_ = version;
    feedbackSubject_ = std::move(feedbackSubject);
    updateRepositoryName_ = std::move(updateRepositoryName);
}

std::optional<std::string> KVXApplicationDelegate::presentedVersion() const {
    auto& bundle = *KVXServices::current().mainBundle;
    std::string shortVersion;
    // A localized short version that is empty also falls back to the plain dictionary, and the
    // build is read from the plain dictionary only.
    if (const auto* v = KVXFind(bundle.localizedInfoDictionary(), "CFBundleShortVersionString"); v && v->isString())
        shortVersion = v->stringValue();
    if (shortVersion.empty())
        if (const auto* v = KVXFind(bundle.infoDictionary(), "CFBundleShortVersionString"); v && v->isString())
            shortVersion = v->stringValue();
    if (shortVersion.empty()) return std::nullopt;
    std::string text = shortVersion;
    if (const auto* build = KVXFind(bundle.infoDictionary(), "CFBundleVersion"); build && build->isString())
        text += KVXStringFormat::format(localized(" (Build %@)"), {build->stringValue()});
    // E.g. "2.5" and build "592" give "Version 2.5 (Build 592)" when the formats are untranslated,
    // since the key comes back as the text.
    return KVXStringFormat::format(localized("Version %@"), {text});
}

KVXError KVXApplicationDelegate::errorForWindowResumeFailure() {
    return KVXError{"com.veltrax.library", 9200, "Received Resume restoration information for unknown window."};
}

std::string KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(std::string_view key,
                                                                                        std::string_view value,
                                                                                        std::string_view table) {
    // The polite-forms setting is read on each call, so the choice of table follows it without
    // caching.
    return KVXServices::current().mainBundle->localizedPolitenessAgnosticString(
        key, value, table, KVXProcessInfo::shouldUIUsePoliteForms());
}

void KVXApplicationDelegate::appendDiagnosticLogMessage(std::string_view) {}

void KVXApplicationDelegate::registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(
    std::shared_ptr<KVXUserNotificationCenterDelegate> delegate, const std::string& identifier) {
    // Both checks run before the map is touched, so a rejected call leaves routing unchanged;
    // registering an identifier again replaces its delegate.
    if (!delegate) throw std::logic_error("no delegate specified");
    if (identifier.empty()) throw std::logic_error("identifier missing");
    delegatesByIdentifier_.insert_or_assign(identifier, std::move(delegate));
}

KVXUserNotificationCenterDelegate* KVXApplicationDelegate::delegateFor(const KVXUserNotification& notification) const {
    auto it = delegatesByIdentifier_.find(notification.identifier);
    // A notification whose identifier was never registered reaches no delegate.
    return it == delegatesByIdentifier_.end() ? nullptr : it->second.get();
}

void KVXApplicationDelegate::userNotificationCenterDidDeliverNotification(KVXUserNotificationCenter& center,
                                                                          const KVXUserNotification& notification) {
    if (auto* d = delegateFor(notification)) d->userNotificationCenterDidDeliverNotification(center, notification);
}

void KVXApplicationDelegate::userNotificationCenterDidActivateNotification(KVXUserNotificationCenter& center,
                                                                           const KVXUserNotification& notification) {
    if (auto* d = delegateFor(notification)) d->userNotificationCenterDidActivateNotification(center, notification);
}

std::optional<bool> KVXApplicationDelegate::userNotificationCenterShouldPresentNotification(
    KVXUserNotificationCenter& center, const KVXUserNotification& notification) {
    auto* d = delegateFor(notification);
    // Unrouted notifications and delegates with no answer both give false, so this override never
    // returns nullopt.
    if (!d) return false;
    return d->userNotificationCenterShouldPresentNotification(center, notification).value_or(false);
}

void KVXApplicationDelegate::contactAuthor() {
    auto& services = KVXServices::current();
    const auto* address = KVXFind(services.mainBundle->infoDictionary(), "KVXFeedbackAddress");
    if (!address || address->stringValue().empty()) {
        KVXLog::write("KVXApplicationDelegate: no feedback address in the bundle information.\n");
        return;
    }
    // The subject is appended as stored, without encoding, so it must already be in URL form, as
    // the default "Default%20Subject" is.
    services.workspace->openURL("mailto:" + address->stringValue() + "?subject=" + feedbackSubject_);
}

void KVXApplicationDelegate::contactWebSite() {
    std::string url = KVXServices::current().mainBundle->localizedString("URL_WEBSITE", "", "");
    // An undefined entry comes back as its key: there is nothing to open then.
    if (url.empty() || url == "URL_WEBSITE") return;
    KVXServices::current().workspace->openURL(url);
}

void KVXApplicationDelegate::checkForSoftwareUpdate() {
    if (!updateManager_) {
        // Without a manager (setup not run, or no repository name) the failure alert is shown at
        // once.
        KVXServices::current().alerts->runModal(KVXSoftwareUpdateManager::alertForFailedCheck());
        return;
    }
    // The completion holds only a weak reference: a manager released before the check ends shows
    // no alert.
    std::weak_ptr<KVXSoftwareUpdateManager> manager = updateManager_;
    updateManager_->runCheck([manager] {
        if (auto m = manager.lock()) m->runAlertWithResults();
    });
}

void KVXApplicationDelegate::orderFrontStandardKVXAboutPanel() {
    if (aboutPanelOpener()) aboutPanelOpener()();
}

void KVXApplicationDelegate::setAboutPanelOpener(std::function<void()> opener) {
    aboutPanelOpener() = std::move(opener);
}

bool KVXApplicationDelegate::setupApplicationSupport() {
    auto& services = KVXServices::current();
    // A gate of zero turns the check off; otherwise a system code equal to the gate is refused
    // too, e.g. gate 15 and system 15.
    if (maximumOSVersionCode_ != 0 &&
        KVXProcessInfo::operatingSystemVersionCode() >= static_cast<std::int64_t>(maximumOSVersionCode_)) {
        std::string thisIs;
        // The "This is …" paragraph is added only when the bundle yields a non-empty version.
        if (auto version = presentedVersion(); version && !version->empty())
            thisIs = KVXStringFormat::format(localized("This is %@ %@."), {applicationName_, *version});
        KVXAlert alert;
        alert.style = KVXAlert::Style::Critical;
        alert.messageText = localized("Unknown operating system version");
        alert.informativeText = KVXStringFormat::format(
            localized("You are using %@ %@. %@ has not been tested with this system version. For safety reasons, the "
                      "application will not run.\nPlease update to the next release of %@ as soon as it is "
                      "available.\n\nTo verify if a new version is already available, open the official web page "
                      "with the button below."),
            {KVXProcessInfo::operatingSystemMarketingName(), KVXProcessInfo::operatingSystemVersionNumberString(),
             applicationName_, applicationName_});
        if (!thisIs.empty()) alert.informativeText += KVXStringFormat::format("\n\n%@", {thisIs});
        alert.buttons = {localized("Open web page"), localized("Cancel")};
        // Only button 0, "Open web page", opens the site; Cancel and -1 (no alert shown) go
        // straight on to terminating.
        if (services.alerts->runModal(alert) == 0) contactWebSite();
        // Terminating may only be queued until the event loop runs again.
        services.application->terminate(0);
        // False stops the subclass's launch, because terminate may return before the program
        // actually ends.
        return false;
    }
    checkApplicationEnvironment();
    // From here on, every user notification goes through this object's routing by identifier.
    services.userNotifications->setDelegate(this);
    // A program without a repository name takes part in no update check.
    if (!updateRepositoryName_.empty())
        updateManager_ =
            KVXSoftwareUpdateManager::initWithProductIdentifier(updateRepositoryName_, updateManagerOptions());
    return true;
}

void KVXApplicationDelegate::checkApplicationEnvironment() {
    // Passing the key as default makes a missing entry come back equal to the key; the empty table
    // name selects Localizable.
    if (KVXServices::current().mainBundle->localizedString("URL_WEBSITE", "URL_WEBSITE", "") == "URL_WEBSITE")
        KVXLog::write(
            "***Internal error detected: localized URL for application web site is not defined in string "
            "table.\n");
}

}  // namespace vantrel
