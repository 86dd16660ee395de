/*
 * Reads the user's login items through one process-wide source and wraps each record as a snapshot
 * item that keeps the source for resolving its path later. installSource swaps the source under a
 * mutex. Each class operation first takes its own shared copy, so a source installed during a read
 * leaves that read on the old source.
 */
#include "configuration/KVXLoginItem.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

namespace vantrel {

namespace {
struct InstalledSource {
    std::mutex mutex;
    std::shared_ptr<KVXLoginItemSource> source;
};

InstalledSource& installed() {
    // A function-local static is built on first use, so a call from any startup code finds the
    // mutex ready.
    static InstalledSource state;
    return state;
}

std::shared_ptr<KVXLoginItemSource> currentSource() {
    std::lock_guard lock(installed().mutex);
    return installed().source;
}
}  // namespace

void KVXLoginItem::installSource(std::shared_ptr<KVXLoginItemSource> source) {
    std::lock_guard lock(installed().mutex);
    installed().source = std::move(source);
}

bool KVXLoginItem::canAccessUserLoginItems() {
    auto source = currentSource();
    return source && source->canAccessUserLoginItems();
}

std::optional<std::vector<std::shared_ptr<KVXLoginItem>>> KVXLoginItem::allUserLoginItems() {
    auto source = currentSource();
    // No source or no access gives an empty list, not nullopt; only a failed read reports nullopt.
    if (!source || !source->canAccessUserLoginItems()) return std::vector<std::shared_ptr<KVXLoginItem>>{};
    auto records = source->readUserLoginItems();
    if (!records) return std::nullopt;
    std::vector<std::shared_ptr<KVXLoginItem>> items;
    items.reserve(records->size());
    for (const auto& record : *records)
        if (auto item = initWithRecordSource(record, source)) items.push_back(std::move(item));
    return items;
}

std::shared_ptr<KVXLoginItem> KVXLoginItem::initWithRecordSource(const KVXLoginItemRecord& record,
                                                                 std::shared_ptr<KVXLoginItemSource> source) {
    // A null source is refused too, since resolvedURL would have nothing to call.
    if (record.location.empty() || !source) return nullptr;
    // new is used because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<KVXLoginItem>(new KVXLoginItem(record, std::move(source)));
}

KVXLoginItem::KVXLoginItem(const KVXLoginItemRecord& record, std::shared_ptr<KVXLoginItemSource> source)
    : isHidden_(record.hidden),
      displayName_(record.displayName),
      snapshotUniqueIdentifier_(record.identifier),
      location_(record.location),
      source_(std::move(source)) {}

std::string KVXLoginItem::resolvedURL() const { return source_->resolvedPathForLocation(location_); }

std::string KVXLoginItem::description() const {
    // The identifier prints in hex, and the path is resolved anew on each description.
    return fmt::format("KVXLoginItem: '{}' (ID: {:x}) hidden: {} URL: {}\n", displayName_, snapshotUniqueIdentifier_,
                       isHidden_ ? "YES" : "NO", resolvedURL());
}

}  // namespace vantrel
