/*
 * Keeps a map from each identifier to its restore and is-open callbacks, and carries the open
 * identifiers between runs under one key of the program's any-host preferences. saveOpenWindows
 * writes that key, or stores no value when no window is open. restoreWindows reads the key,
 * filters it through identifiersIn, clears it, then calls each matching restore operation with a
 * completion that reports through finish. recordedWindows reads the same key without logging or
 * clearing. Windows must be registered before restoreWindows runs, because an identifier with no
 * registration is reported as a failure.
 */
#include "foundation/KVXWindowRestoration.h"

#include <memory>
#include <set>
#include <stdexcept>

#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
constexpr const char* kLogName = "KVXWindowRestoration";

// The preferences domain is the program's own identifier, so each program keeps its own record.
std::string domain() { return KVXServices::current().identifier(); }

std::optional<KVXValue> storedRecord() {
    auto values = KVXServices::current().preferences->copyDomain(domain(), KVXPreferencesScope::AnyHost);
    if (const auto* value = KVXFind(values, KVXWindowRestoration::kRestorableWindowsKey)) return *value;
    return std::nullopt;
}

void store(const std::optional<KVXValue>& value) {
    auto& preferences = *KVXServices::current().preferences;
    const std::string name = domain();
    preferences.setValue(name, KVXPreferencesScope::AnyHost, KVXWindowRestoration::kRestorableWindowsKey, value);
    // Synchronized at once, so the record survives even if the program ends right after.
    preferences.synchronize(name, KVXPreferencesScope::AnyHost);
}

// The texts of a record, each once, in order; everything else logged.
std::vector<std::string> identifiersIn(const KVXValue& record, bool log) {
    std::vector<std::string> identifiers;
    if (!record.isArray()) {
        if (log)
            KVXLog::write(std::string(kLogName) + ": the recorded windows are not a list, ignored: " +
                          KVXLog::excerpt(record.description()) + "\n");
        return identifiers;
    }
    // Holds the texts already taken, so a repeated identifier is restored only once and does not
    // count toward the limit.
    std::set<std::string, std::less<>> seen;
    for (const auto& entry : record.arrayValue()) {
        if (!entry.isString() || entry.stringValue().empty()) {
            if (log)
                KVXLog::write(std::string(kLogName) + ": a recorded window identifier is empty or no text, ignored: " +
                              KVXLog::excerpt(entry.description()) + "\n");
            continue;
        }
        if (!seen.insert(entry.stringValue()).second) continue;
        // The check runs only when another new identifier arrives. Exactly 64 distinct entries
        // pass silently, while a 65th distinct one is logged and ends the loop.
        if (identifiers.size() == KVXWindowRestoration::kMaximumWindows) {
            if (log)
                KVXLog::write(std::string(kLogName) + ": more than " +
                              std::to_string(KVXWindowRestoration::kMaximumWindows) +
                              " recorded windows; the rest are not restored.\n");
            break;
        }
        identifiers.push_back(entry.stringValue());
    }
    return identifiers;
}
}  // namespace

void KVXWindowRestoration::registerWindow(const std::string& identifier, RestoreOperation restore,
                                          std::function<bool()> isOpen) {
    if (identifier.empty()) throw std::logic_error("window identifier missing");
    if (!restore) throw std::logic_error("no restore operation specified");
    // A second registration under the same identifier replaces the first one.
    registrations_.insert_or_assign(identifier, Registration{std::move(restore), std::move(isOpen)});
}

void KVXWindowRestoration::unregisterWindow(const std::string& identifier) { registrations_.erase(identifier); }

void KVXWindowRestoration::saveOpenWindows() {
    KVXArray open;
    // The map is ordered by identifier, so the record lists the open windows in that order, not in
    // the order they opened. A registration without an isOpen callback is never recorded.
    for (const auto& [identifier, registration] : registrations_)
        if (registration.isOpen && registration.isOpen()) open.emplace_back(identifier);
    if (open.empty())
        store(std::nullopt);
    else
        store(KVXValue(std::move(open)));
}

std::vector<std::string> KVXWindowRestoration::recordedWindows() const {
    auto record = storedRecord();
    // Read-only: nothing is logged, and the record stays in place.
    return record ? identifiersIn(*record, false) : std::vector<std::string>{};
}

void KVXWindowRestoration::restoreWindows() {
    auto record = storedRecord();
    if (!record) return;
    const auto identifiers = identifiersIn(*record, true);
    // Cleared first: a window that fails while being restored must not come
    // back at every start.
    store(std::nullopt);
    for (const auto& identifier : identifiers) {
        // A restore operation that registers new windows does not bring them into this pass; only
        // the identifiers read above are handled.
        auto it = registrations_.find(identifier);
        if (it == registrations_.end()) {
            finish(identifier, KVXApplicationDelegate::errorForWindowResumeFailure());
            continue;
        }
        // A copy: the operation may register or unregister windows.
        RestoreOperation restore = it->second.restore;
        // The flag is shared, so every copy of the completion sees the first answer. Later calls,
        // from any copy, are ignored.
        auto answered = std::make_shared<bool>(false);
        restore(identifier, [identifier, answered](std::optional<KVXError> error) {
            if (*answered) return;  // one answer per restoration
            *answered = true;
            finish(identifier, error);
        });
    }
}

void KVXWindowRestoration::finish(const std::string& identifier, const std::optional<KVXError>& error) {
    // A completion without an error means the window came back, so nothing is logged.
    if (!error) return;
    KVXLog::write(std::string(kLogName) + ": could not restore the window \"" + KVXLog::excerpt(identifier) + "\": " +
                  error->localizedDescription + " (" + error->domain + " " + std::to_string(error->code) + ")\n");
}

}  // namespace vantrel
