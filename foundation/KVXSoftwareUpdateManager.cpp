/*
 * Compares a published property list with the running program's short version. runCheck downloads
 * the list through the HTTP client. finishCheck turns the response into a failure reason or passes
 * the dictionary to acceptUpdateInfo, which validates each field before storing it, and
 * completeCheck then runs the queued completions. The stored dictionary feeds the accessors, the
 * modal alerts of runAlertWithResults and the notification of
 * showUserNotificationWithResultsIfNecessary. Automatic checks are gated by an on/off switch, a
 * time stamp and a skipped version kept in the preference domain, plus one period shared by all
 * managers.
 */
#include "foundation/KVXSoftwareUpdateManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHTTPClient.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXUpdateRepositoryAddress.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel {

namespace {

// Name of the string table every localized() lookup reads, so all alert and notification texts
// come from one table.
constexpr const char* kSupportTable = "KVXApplicationSupport";

// Function-local static, so one period (one day, 86400 s, at start) is shared by every manager in
// the process.
double& minimumPeriod() {
    static double period = 86400.0;
    return period;
}

std::string localized(std::string_view key) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(key, "", kSupportTable);
}

void logInvalid(std::string_view what) {
    KVXLog::write(KVXStringFormat::format(std::string("%@: received invalid update info: ") + std::string(what) + "\n",
                                          {KVXSoftwareUpdateManager::kClassName}));
}

void logDownloadProblem(std::string_view reason) {
    KVXLog::write(KVXStringFormat::format("%@: problem during download of software update information detected: %@\n",
                                          {KVXSoftwareUpdateManager::kClassName, KVXLog::excerpt(reason)}));
}

// Empty text fails. The length cap lets callers bound the digit count so that 16 hexadecimal
// digits always fit the 64-bit value strtoull produces.
bool isHexDigits(std::string_view text, std::size_t maximum) {
    return !text.empty() && text.size() <= maximum &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Null, a non-string or an empty string all fail, so callers can pass a KVXFind result directly.
bool isNonEmptyString(const KVXValue* value) { return value && value->isString() && !value->stringValue().empty(); }

// At most `maximum` characters of UTF-8 text, cut between characters.
std::string cut(const std::string& text, std::size_t maximum) {
    // Counts lead bytes only. Continuation bytes (10xxxxxx) are skipped, so the cut never falls
    // inside a multi-byte character. For example, "aé" followed by "b" with maximum 2 counts 'a'
    // and the two-byte 'é', then returns before 'b'.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;
        if (characters++ == maximum) return text.substr(0, i);
    }
    return text;
}

// An alert with the localized texts and one button, "OK".
KVXAlert alertWithOK(std::string_view message, std::string_view information) {
    KVXAlert alert;
    alert.messageText = localized(message);
    alert.informativeText = localized(information);
    alert.buttons = {localized("OK")};
    return alert;
}

// Limits feed-supplied text to kMaximumShownTextLength characters before it goes into an alert or
// notification.
std::string shown(const std::string& text) { return cut(text, KVXSoftwareUpdateManager::kMaximumShownTextLength); }

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE"; lower-case language.
std::string normalizedLanguage(std::string_view text) {
    // When neither '.' nor '@' occurs, find_first_of returns npos and substr keeps the whole text.
    text = text.substr(0, text.find_first_of(".@"));
    std::string out(text);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

KVXSoftwareUpdateManager::Environment processEnvironment() {
    KVXSoftwareUpdateManager::Environment environment;
    // Only these four variables are copied, because preferredLanguages reads nothing else.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name)) environment.emplace(name, value);
    return environment;
}

// Stands for the manager in the application delegate's routing table, so
// that the table does not keep a manager (and its timer) alive.
class ForwardingNotificationDelegate : public KVXUserNotificationCenterDelegate {
public:
    explicit ForwardingNotificationDelegate(std::weak_ptr<KVXSoftwareUpdateManager> manager)
        : manager_(std::move(manager)) {}
    void userNotificationCenterDidActivateNotification(KVXUserNotificationCenter& center,
                                                       const KVXUserNotification& notification) override {
        if (auto manager = manager_.lock())
            manager->userNotificationCenterDidActivateNotification(center, notification);
    }
    std::optional<bool> userNotificationCenterShouldPresentNotification(
        KVXUserNotificationCenter& center, const KVXUserNotification& notification) override {
        auto manager = manager_.lock();
        // A manager that is already gone answers false rather than nullopt, so the notification is
        // not presented.
        return manager ? manager->userNotificationCenterShouldPresentNotification(center, notification) : false;
    }

private:
    std::weak_ptr<KVXSoftwareUpdateManager> manager_;
};

}  // namespace

std::optional<std::string> KVXSoftwareUpdateManager::sourceURLOfUpdateInfoForProductIdentifier(std::string_view name) {
    // An empty name yields nullopt at once, and so does a configured base that is not a string;
    // only an absent key falls back to the default base.
    if (name.empty()) return std::nullopt;
    std::string base = kDefaultRepositoryBaseURL;
    if (const auto* configured = KVXFind(KVXServices::current().mainBundle->infoDictionary(), kRepositoryBaseURLKey)) {
        if (!configured->isString()) return std::nullopt;
        base = configured->stringValue();
    }
    return KVXUpdateRepositoryAddress::forProductIdentifier(name, base);
}

std::shared_ptr<KVXSoftwareUpdateManager> KVXSoftwareUpdateManager::initWithProductIdentifier(std::string_view name,
                                                                                              Options options) {
    // The steps run in order: the address, then the running version, and only then a manager is
    // built. A failure at either earlier step logs and returns null, so no timer exists.
    auto url = sourceURLOfUpdateInfoForProductIdentifier(name);
    if (!url) {
        KVXLog::write(KVXStringFormat::format("%@: could not generate URL for identifier '%@'\n",
                                              {kClassName, KVXLog::excerpt(name)}));
        return nullptr;
    }
    const auto* shortVersion =
        KVXFind(KVXServices::current().mainBundle->infoDictionary(), "CFBundleShortVersionString");
    std::optional<KVXVersionNumber> running;
    if (shortVersion && shortVersion->isString()) running = KVXVersionNumber::parse(shortVersion->stringValue());
    if (!running) {
        KVXLog::write(KVXStringFormat::format(
            "%@: could not determine short version number of the current application\n", {kClassName}));
        return nullptr;
    }
    auto manager = std::make_shared<KVXSoftwareUpdateManager>(Token{}, std::move(*url), shortVersion->stringValue(),
                                                              *running, std::move(options));
    if (manager->options_.automaticChecks) {
        // The preference is read again each time, so that switching it on
        // in the configuration program takes effect within the interval, and
        // a program running for weeks checks once per period.
        KVXSoftwareUpdateManager* self = manager.get();
        // The callback captures a raw pointer. The destructor invalidates this timer, so the
        // callback does not run after the manager is gone. Each firing rereads the preference
        // before checking.
        manager->reevaluationTimer_ = KVXServices::current().runLoop->scheduledTimer(
            kReevaluationInterval, true, kReevaluationTolerance, manager->lifetime_, [self] {
                if (self->userPrefersAutomaticUpdateCheck()) self->runAutomaticUpdateCheckIfNecessary();
            });
        // Also checks once at creation, without waiting for the first timer interval.
        if (manager->userPrefersAutomaticUpdateCheck()) manager->runAutomaticUpdateCheckIfNecessary();
    }
    return manager;
}

// An empty clock falls back to KVXDate::now. A missing environment is snapshotted here, so later
// changes to the process environment are not seen unless setEnvironment is called.
KVXSoftwareUpdateManager::KVXSoftwareUpdateManager(Token, std::string downloadURL, std::string appVersion,
                                                   KVXVersionNumber running, Options options)
    : downloadURL_(std::move(downloadURL)),
      appVersion_(std::move(appVersion)),
      running_(running),
      options_(std::move(options)),
      wallClock_(options_.wallClock ? options_.wallClock : KVXDate::now),
      environment_(options_.environment ? *options_.environment : processEnvironment()) {}

KVXSoftwareUpdateManager::~KVXSoftwareUpdateManager() {
    // Required for the raw self pointer captured by the timer in initWithProductIdentifier.
    if (reevaluationTimer_) reevaluationTimer_->invalidate();
}

std::string KVXSoftwareUpdateManager::domain() const {
    return options_.preferencesDomain.empty() ? KVXServices::current().identifier() : options_.preferencesDomain;
}

std::optional<KVXValue> KVXSoftwareUpdateManager::preference(std::string_view key) const {
    // Each lookup copies the whole domain anew, so the manager caches no preference value.
    const KVXDictionary values = KVXServices::current().preferences->copyDomain(domain(), KVXPreferencesScope::AnyHost);
    const KVXValue* value = KVXFind(values, key);
    if (!value) return std::nullopt;
    return *value;
}

void KVXSoftwareUpdateManager::setPreference(std::string_view key, std::optional<KVXValue> value) {
    auto& store = *KVXServices::current().preferences;
    // Every write is synchronized at once, so the time stamp and skipped version are stored even
    // if the program ends right after.
    store.setValue(domain(), KVXPreferencesScope::AnyHost, key, value);
    store.synchronize(domain(), KVXPreferencesScope::AnyHost);
}

bool KVXSoftwareUpdateManager::userPrefersAutomaticUpdateCheck() const {
    auto value = preference(kAutomaticCheckKey);
    // An absent or non-boolean value counts as false, so automatic checks are off until the switch
    // is set.
    return value && value->isBool() && value->boolValue();
}

void KVXSoftwareUpdateManager::setUserPrefersAutomaticUpdateCheck(bool prefers) {
    setPreference(kAutomaticCheckKey, KVXValue(prefers));
}

double KVXSoftwareUpdateManager::minimumPeriodForAutomaticUpdateCheck() { return minimumPeriod(); }

void KVXSoftwareUpdateManager::setMinimumPeriodForAutomaticUpdateCheck(double seconds) {
    // Values below 1.0, NaN and infinities are ignored. For example, 0.5 leaves the period
    // unchanged, while 3600 makes automatic checks hourly for every manager.
    if (seconds >= 1.0 && std::isfinite(seconds)) minimumPeriod() = seconds;
}

void KVXSoftwareUpdateManager::setWallClock(WallClock clock) { wallClock_ = clock ? std::move(clock) : KVXDate::now; }

void KVXSoftwareUpdateManager::setEnvironment(Environment environment) { environment_ = std::move(environment); }

void KVXSoftwareUpdateManager::runCheck(std::function<void()> completion) {
    // The completion is queued before the running test, so a call made during a check joins it and
    // runs with that check's completions.
    if (completion) completions_.push_back(std::move(completion));
    if (isCheckRunning()) return;
    // The previous result is cleared, so hasPerformedCheck_ stays false until acceptUpdateInfo
    // succeeds; a failed check leaves no stale data.
    hasPerformedCheck_ = false;
    isRelevantUpdateAvailable_ = false;
    updateInfo_.reset();
    finishedTask_.reset();
    auto client = KVXServices::current().httpClient;
    if (!client) {
        // checkQueued_ keeps isCheckRunning true until the deferred failure runs, so calls in
        // between join instead of queuing a second failure. The delay keeps the completion from
        // running inside this call.
        checkQueued_ = true;
        KVXServices::current().runLoop->performAfterDelay(0, lifetime_, [this] {
            checkQueued_ = false;
            logDownloadProblem("no HTTP client is available");
            completeCheck();
        });
        return;
    }
    KVXHTTPRequest request;
    request.url = downloadURL_;
    request.timeout = options_.downloadTimeout;
    // task_ being set is what makes isCheckRunning true while the download is in flight.
    task_ = client->get(request, lifetime_.guard([this](const KVXHTTPResponse& response) { finishCheck(response); }));
}

void KVXSoftwareUpdateManager::finishCheck(const KVXHTTPResponse& response) {
    // Kept until the next check rather than destroyed inside its own
    // completion.
    finishedTask_ = std::move(task_);
    std::string reason;
    // The three failure reasons are a transport error, a non-success status and unparsable or
    // non-dictionary XML. acceptUpdateInfo logs its own rejections, so reason stays empty for
    // those.
    if (response.error != KVXHTTPError::none) {
        reason = KVXHTTPClient::describe(response.error);
        if (!response.errorDescription.empty() && response.errorDescription != reason)
            reason += " (" + response.errorDescription + ")";
    } else if (!response.succeeded()) {
        reason = "the server answered with status " + std::to_string(response.status);
    } else {
        std::string parseProblem;
        auto root = KVXPropertyList::fromXMLQuietly(response.body, parseProblem);
        if (!root)
            reason = parseProblem;
        else if (!root->isDictionary())
            reason = "the update information is not a dictionary";
        else
            acceptUpdateInfo(*root);
    }
    if (!reason.empty()) logDownloadProblem(reason);
    completeCheck();
}

bool KVXSoftwareUpdateManager::acceptUpdateInfo(const KVXValue& root) {
    // Fields are checked in a fixed order and the first failure logs and returns false. Nothing is
    // stored until all pass, so a rejected list leaves the manager as runCheck reset it.
    const KVXDictionary& info = root.dictionaryValue();
    if (!isNonEmptyString(KVXFind(info, "KVXBuildNumber"))) {
        logInvalid("build number error");
        return false;
    }
    // Up to 16 hexadecimal digits and nothing else: "10D0junk" is no code.
    const KVXValue* minimumOS = KVXFind(info, "KVXMinimumOSVersion");
    if (!isNonEmptyString(minimumOS) || !isHexDigits(minimumOS->stringValue(), 16)) {
        logInvalid("OS version error");
        return false;
    }
    // An integer, not a real or a boolean, and not negative: it names the
    // notification.
    const KVXValue* code = KVXFind(info, "KVXProductCode");
    if (!code || !code->isInteger() || code->integerValue() < 0) {
        logInvalid("product SKU error");
        return false;
    }
    if (!isNonEmptyString(KVXFind(info, "KVXProductName"))) {
        logInvalid("product name error");
        return false;
    }
    const KVXValue* urls = KVXFind(info, "KVXProductURLs");
    if (!urls || !urls->isDictionary()) {
        logInvalid("product URL error");
        return false;
    }
    // Every language entry is validated, not just the one later shown, so localizedProductURL can
    // fall back to any of them.
    for (const auto& [language, address] : urls->dictionaryValue()) {
        if (language.empty()) {
            logInvalid("localization key error");
            return false;
        }
        // Only web pages: a feed must never make the program open a local
        // file or start a program.
        if (!isNonEmptyString(&address) || !KVXHTTPClient::isHTTPURL(address.stringValue())) {
            KVXLog::write(KVXStringFormat::format("%@: received invalid update info: error in URL for language '%@'\n",
                                                  {kClassName, KVXLog::excerpt(language)}));
            return false;
        }
    }
    const KVXValue* released = KVXFind(info, "KVXReleaseDate");
    if (!released || !released->isDate()) {
        logInvalid("release date error");
        return false;
    }
    const KVXValue* version = KVXFind(info, "KVXVersionNumber");
    std::optional<KVXVersionNumber> published;
    if (isNonEmptyString(version)) published = KVXVersionNumber::parse(version->stringValue());
    if (!published) {
        logInvalid("version specificier error");
        return false;
    }
    // Reached only after every field passed, so the accessors below can rely on types and ranges
    // checked here.
    hasPerformedCheck_ = true;
    updateInfo_ = info;
    const std::int64_t system = KVXProcessInfo::operatingSystemVersionCode();
    // A negative system code counts as not supported. Otherwise the codes compare as numbers: a
    // minimum "A0" (160) with system code 170 gives runsHere true.
    const bool runsHere = system >= 0 && static_cast<std::uint64_t>(system) >= minimumOSVersionCode();
    // An update is relevant only when it runs on this system and its version is strictly newer. An
    // equal version counts as up to date.
    isRelevantUpdateAvailable_ = runsHere && *published > running_;
    return true;
}

void KVXSoftwareUpdateManager::completeCheck() {
    // A completion may start the next check.
    auto completions = std::move(completions_);
    // The moved-from vector is cleared explicitly, so completions that start a new check queue
    // into an empty list rather than the batch being run.
    completions_.clear();
    for (auto& completion : completions) completion();
}

const KVXValue* KVXSoftwareUpdateManager::info(std::string_view key) const {
    return updateInfo_ ? KVXFind(*updateInfo_, key) : nullptr;
}

std::string KVXSoftwareUpdateManager::buildNumber() const {
    const KVXValue* v = info("KVXBuildNumber");
    return v ? v->stringValue() : std::string();
}

std::string KVXSoftwareUpdateManager::productName() const {
    const KVXValue* v = info("KVXProductName");
    return v ? v->stringValue() : std::string();
}

std::string KVXSoftwareUpdateManager::versionNumber() const {
    const KVXValue* v = info("KVXVersionNumber");
    return v ? v->stringValue() : std::string();
}

std::optional<KVXDate> KVXSoftwareUpdateManager::releaseDate() const {
    const KVXValue* v = info("KVXReleaseDate");
    if (!v || !v->isDate()) return std::nullopt;
    return v->dateValue();
}

std::uint64_t KVXSoftwareUpdateManager::productCode() const {
    const KVXValue* v = info("KVXProductCode");
    // An absent, zero or negative code all give 0, so 0 also means no product code.
    return v && v->integerValue() > 0 ? static_cast<std::uint64_t>(v->integerValue()) : 0;
}

std::uint64_t KVXSoftwareUpdateManager::minimumOSVersionCode() const {
    const KVXValue* v = info("KVXMinimumOSVersion");
    // The digit check is repeated here because updateInfo_ can only have passed acceptUpdateInfo.
    // Its failure maps to 0, which any system code satisfies.
    if (!v || !isHexDigits(v->stringValue(), 16)) return 0;
    // Parses base 16: "10D0" gives 4304.
    return std::strtoull(v->stringValue().c_str(), nullptr, 16);
}

std::string KVXSoftwareUpdateManager::localizedReleaseDateString() const {
    auto date = releaseDate();
    if (!date) return {};
    const double unixSeconds = date->secondsSince1970();
    // Years 1 to 9999 only.
    if (!std::isfinite(unixSeconds) || unixSeconds < -62135596800.0 || unixSeconds > 253402300799.0) return {};
    // floor rounds times before 1970 toward the earlier day: -0.5 s becomes -1 and formats as
    // 1969-12-31.
    const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts)) return {};
    char text[16];
    if (std::strftime(text, sizeof text, "%Y-%m-%d", &parts) == 0) return {};
    return text;
}

std::vector<std::string> KVXSoftwareUpdateManager::preferredLanguages(const Environment& environment) {
    std::vector<std::string> entries;
    auto variable = [&](std::string_view name) -> std::string {
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    };
    std::string list = variable("LANGUAGE");
    // Splits on ':' and keeps empty pieces; an unset LANGUAGE yields one empty entry. add() later
    // drops the empty ones.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        entries.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    // The locale's category: the first of these that is set.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string value = variable(name); !value.empty()) {
            entries.push_back(value);
            break;
        }
    }
    std::vector<std::string> languages;
    auto add = [&](std::string language) {
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(std::move(language));
    };
    // Each entry adds its full form, then its part before '_'. For example, LANGUAGE="de_DE:fr"
    // with LANG="en_US.UTF-8" gives de_DE, de, fr, en_US, en. The second "fr" is a duplicate and
    // is skipped, and C and POSIX are dropped.
    for (const std::string& entry : entries) {
        std::string language = normalizedLanguage(entry);
        if (language == "C" || language == "POSIX") continue;
        add(language);
        add(language.substr(0, language.find('_')));
    }
    return languages;
}

std::optional<std::string> KVXSoftwareUpdateManager::localizedProductURL() const {
    const KVXValue* urls = info("KVXProductURLs");
    if (!urls || urls->dictionaryValue().empty()) return std::nullopt;
    const KVXDictionary& pages = urls->dictionaryValue();
    // Keys are normalized the same way as the environment entries and compared without case, so a
    // key "de-de" matches the preferred "de_DE".
    auto find = [&](std::string_view wanted) -> const KVXValue* {
        for (const auto& [key, value] : pages)
            if (KVXUpdateRepositoryAddress::equalsIgnoringCase(normalizedLanguage(key), wanted)) return &value;
        return nullptr;
    };
    const KVXValue* page = nullptr;
    for (const std::string& language : preferredLanguages(environment_))
        if ((page = find(language))) break;
    if (!page) page = find("en");
    // The last fallback takes the dictionary's first entry, which exists because the empty case
    // returned above.
    if (!page) page = &pages.begin()->second;
    // The address is checked again here, so a non-web page is never returned even if updateInfo_
    // holds one.
    if (!page->isString() || !KVXHTTPClient::isHTTPURL(page->stringValue())) return std::nullopt;
    return page->stringValue();
}

KVXAlert KVXSoftwareUpdateManager::alertForFailedCheck() {
    return alertWithOK("Could not contact update site",
                       "It was not possible to contact the update server via Internet. Please check your Internet "
                       "connection or retry at a later time.");
}

std::optional<KVXAlert> KVXSoftwareUpdateManager::alertForAvailableUpdate() const {
    if (!hasPerformedCheck_) return std::nullopt;
    KVXAlert alert;
    alert.messageText = localized("A new version is available");
    alert.informativeText = KVXStringFormat::format(
        localized("The software package %@, version %@ (Build %@), is available since %@.\nClick on the Connect "
                  "button below to open the download web site and get detailed information."),
        {shown(productName()), shown(versionNumber()), shown(buildNumber()), localizedReleaseDateString()});
    alert.buttons = {localized("Connect"), localized("Cancel"), localized("Skip This Version")};
    return alert;
}

void KVXSoftwareUpdateManager::runAlertWithResults() {
    auto& alerts = *KVXServices::current().alerts;
    // The three outcomes are: no valid list gives the failure alert, a valid list without a newer
    // version gives the up-to-date alert, and otherwise the offer is shown.
    if (!hasPerformedCheck_) {
        alerts.runModal(alertForFailedCheck());
        return;
    }
    if (!isRelevantUpdateAvailable_) {
        alerts.runModal(alertWithOK("This software product is up-to-date",
                                    "You are already using the latest version of this software package that is "
                                    "available for this operating system."));
        return;
    }
    // The result may be replaced while the alert is open: act on this one.
    const std::string version = versionNumber();
    const std::optional<std::string> page = localizedProductURL();
    // The indices follow the button order of alertForAvailableUpdate: 0 Connect, 1 Cancel, 2 Skip
    // This Version. The optional has a value here because hasPerformedCheck_ was tested above.
    switch (alerts.runModal(*alertForAvailableUpdate())) {
        case 0:
            if (page) KVXServices::current().workspace->openURL(*page);
            break;
        case 2:
            skipVersion(version);
            break;
        default:
            break;
    }
}

void KVXSoftwareUpdateManager::runAutomaticUpdateCheckIfNecessary() {
    const double now = wallClock_().secondsSinceReferenceDate;
    const double period = minimumPeriodForAutomaticUpdateCheck();
    // A missing or non-date stamp means no successful automatic check yet, so the check runs.
    if (auto stamp = preference(kCheckTimeStampKey); stamp && stamp->isDate()) {
        const double last = stamp->dateValue().secondsSinceReferenceDate;
        // A stamp more than a period ahead comes from a clock once set wrong:
        // honouring it would stop the checks until that date.
        const bool fromTheFuture = last > now + period;
        // With a one-day period, a stamp one hour old returns here. A stamp 25 hours old, or more
        // than a day ahead of now, goes on to a check.
        if (!fromTheFuture && last + period > now) return;
    }
    KVXLog::write("Performing automatic software update check.\n");
    runCheck([this] {
        // Only a successful download stamps the time, so a failure is retried at the next timer
        // firing or start.
        if (!hasPerformedCheck_) return;  // the next start (or hour) tries again
        setPreference(kCheckTimeStampKey, KVXValue(wallClock_()));
        // The notification is posted on a later run-loop turn, after this completion and any
        // others have finished.
        KVXServices::current().runLoop->performAfterDelay(0, lifetime_,
                                                          [this] { showUserNotificationWithResultsIfNecessary(); });
    });
}

std::string KVXSoftwareUpdateManager::userNotificationIdentifierForAutomaticUpdates() const {
    return KVXStringFormat::format("KVXSoftwareUpdate-%llu", {std::to_string(productCode())});
}

std::string KVXSoftwareUpdateManager::skippedVersion() const {
    auto value = preference(kSkippedVersionKey);
    // A non-string stored value is treated as no skipped version.
    return value && value->isString() ? value->stringValue() : std::string();
}

void KVXSoftwareUpdateManager::skipVersion(const std::string& version) {
    // Only versions that parse are stored, so isSkipped can always compare a stored value.
    if (!KVXVersionNumber::parse(version)) return;
    setPreference(kSkippedVersionKey, KVXValue(version));
}

bool KVXSoftwareUpdateManager::isSkipped(const std::string& version) const {
    auto offered = KVXVersionNumber::parse(version);
    auto skipped = KVXVersionNumber::parse(skippedVersion());
    // Skipping compares with <=. Skipping 2.1 also hides 2.0.5 but not 2.2. If either version
    // fails to parse, nothing counts as skipped.
    return offered && skipped && *offered <= *skipped;
}

void KVXSoftwareUpdateManager::showUserNotificationWithResultsIfNecessary() {
    // Nothing is posted after a failed check, an up-to-date result, without a notification center,
    // or for a skipped version.
    if (!hasPerformedCheck_ || !isRelevantUpdateAvailable_) return;
    const auto& center = KVXServices::current().userNotifications;
    if (!center || isSkipped(versionNumber())) return;
    const std::string identifier = userNotificationIdentifierForAutomaticUpdates();
    // The forwarding delegate holds only a weak pointer from weak_from_this, so the manager must
    // be owned by a shared_ptr for activations to reach it.
    if (auto* application = KVXApplicationDelegate::current())
        application->registerAsMultiplexedDelegateForUserNotificationsWithIdentifier(
            std::make_shared<ForwardingNotificationDelegate>(weak_from_this()), identifier);
    KVXUserNotification notification;
    notification.identifier = identifier;
    notification.title = localized("Update available");
    notification.subtitle = KVXStringFormat::format(localized("Version %@"), {shown(versionNumber())});
    notification.informativeText = localized("Click to open web page.");
    notification.actionButtonTitle = localized("Open");
    notification.additionalActions = {{kSkipActionIdentifier, localized("Skip This Version")}};
    // Activation acts on what was offered, even if a later check fails.
    notifiedIdentifier_ = identifier;
    notifiedVersion_ = versionNumber();
    notifiedPage_ = localizedProductURL();
    center->deliverNotification(notification);
}

std::optional<bool> KVXSoftwareUpdateManager::userNotificationCenterShouldPresentNotification(
    KVXUserNotificationCenter&, const KVXUserNotification& notification) {
    // The last notified identifier is also accepted, because a later check can change the product
    // code and with it the current identifier.
    return notification.identifier == userNotificationIdentifierForAutomaticUpdates() ||
           (!notifiedIdentifier_.empty() && notification.identifier == notifiedIdentifier_);
}

void KVXSoftwareUpdateManager::userNotificationCenterDidActivateNotification(KVXUserNotificationCenter& center,
                                                                             const KVXUserNotification& notification) {
    // Only the most recently posted notification is acted on; older identifiers are ignored.
    if (notifiedIdentifier_.empty() || notification.identifier != notifiedIdentifier_) return;
    if (notification.activatedActionIdentifier == kSkipActionIdentifier) {
        skipVersion(notifiedVersion_);
        // After skipping, the delivered notification is removed, so the offer does not stay on
        // screen.
        center.removeDeliveredNotificationsWithIdentifier(notification.identifier);
        return;
    }
    // Any activation other than the skip action opens the stored page, after the web-address check
    // is repeated.
    if (notifiedPage_ && KVXHTTPClient::isHTTPURL(*notifiedPage_))
        KVXServices::current().workspace->openURL(*notifiedPage_);
}

}  // namespace vantrel
