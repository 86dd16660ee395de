/*
 * Wraps a registry handle together with the registry that owns it, and keeps one reference per
 * wrapper. The factories either retain the handle (initWithIOKitHandle) or take over a reference
 * the caller already holds (initAdoptingIOKitHandle). Copies retain again, moves hand the
 * reference over and zero the source, and the destructor releases. Navigation and search methods
 * get raw handles from the registry and turn them into entries through wrap and wrapAll, which
 * retain each one. Every property reader goes through valueWithName and then narrows the result by
 * type.
 */
#include "instruments/KVXIORegistryEntry.h"

#include <cstring>

namespace vantrel {

namespace {
// An empty pointer falls back to the registry current at call time, so callers can pass nothing; a
// given registry is passed through as it is.
std::shared_ptr<KVXIORegistry> orCurrent(std::shared_ptr<KVXIORegistry> registry) {
    return registry ? std::move(registry) : KVXIORegistry::current();
}
}  // namespace

KVXIORegistryEntry::KVXIORegistryEntry(KVXIORegistryHandle handle, std::shared_ptr<KVXIORegistry> registry)
    : handle_(handle), registry_(std::move(registry)) {}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::initWithIOKitHandle(KVXIORegistryHandle handle,
                                                                            std::shared_ptr<KVXIORegistry> registry) {
    // Handle 0 is refused before any registry is consulted; it is also the value a moved-from
    // entry carries.
    if (handle == 0) return nullptr;
    registry = orCurrent(std::move(registry));
    // A failed retain means the handle names no live entry, so no wrapper is made and nothing
    // needs releasing.
    if (!registry->retain(handle)) return nullptr;
    return std::unique_ptr<KVXIORegistryEntry>(new KVXIORegistryEntry(handle, std::move(registry)));
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::initAdoptingIOKitHandle(
    KVXIORegistryHandle handle, std::shared_ptr<KVXIORegistry> registry) {
    if (handle == 0) return nullptr;
    registry = orCurrent(std::move(registry));
    // Only validity is checked and no retain is added: the caller's existing reference becomes
    // this entry's own, which the destructor later releases.
    if (!registry->isValid(handle)) return nullptr;
    return std::unique_ptr<KVXIORegistryEntry>(new KVXIORegistryEntry(handle, std::move(registry)));
}

KVXIORegistryEntry::KVXIORegistryEntry(const KVXIORegistryEntry& other)
    : handle_(other.handle_), registry_(other.registry_) {
    // The copy takes its own reference so both objects release independently; a moved-from source
    // has an empty registry pointer and retains nothing.
    if (registry_) registry_->retain(handle_);
}

KVXIORegistryEntry& KVXIORegistryEntry::operator=(const KVXIORegistryEntry& other) {
    if (this != &other) {
        // Copy first, then move-assign, so the new reference is held before the old one is
        // released by the move assignment.
        KVXIORegistryEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KVXIORegistryEntry::KVXIORegistryEntry(KVXIORegistryEntry&& other) noexcept
    : handle_(other.handle_), registry_(std::move(other.registry_)) {
    // Zeroing the handle along with moving the registry out leaves the source inert, so its
    // destructor releases nothing.
    other.handle_ = 0;
}

KVXIORegistryEntry& KVXIORegistryEntry::operator=(KVXIORegistryEntry&& other) noexcept {
    if (this != &other) {
        // The old reference is given back before the other's is taken over; the other is left with
        // no registry, so its destructor cannot release the same handle again.
        if (registry_) registry_->release(handle_);
        handle_ = other.handle_;
        registry_ = std::move(other.registry_);
        other.handle_ = 0;
    }
    return *this;
}

KVXIORegistryEntry::~KVXIORegistryEntry() {
    // Moved-from entries have no registry and so release nothing.
    if (registry_) registry_->release(handle_);
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::wrap(KVXIORegistryHandle handle) const {
    // Wrapping reuses this entry's registry, so parents and children come from the same registry
    // as their origin; an entry without a registry gives null.
    if (!registry_) return nullptr;
    return initWithIOKitHandle(handle, registry_);
}

std::vector<KVXIORegistryEntry> KVXIORegistryEntry::wrapAll(const std::vector<KVXIORegistryHandle>& handles) const {
    std::vector<KVXIORegistryEntry> entries;
    entries.reserve(handles.size());
    // Handles that fail to retain are dropped, so the result can be shorter than the input; each
    // kept entry is moved out of its unique_ptr and carries its reference along.
    for (KVXIORegistryHandle handle : handles)
        if (auto entry = wrap(handle)) entries.push_back(std::move(*entry));
    return entries;
}

std::optional<std::vector<KVXIORegistryEntry>> KVXIORegistryEntry::serviceObjectsMatchingName(
    std::string_view className) {
    // An empty class name gives none rather than an empty list, so a bad query can be told apart
    // from a query with no matches.
    if (className.empty()) return std::nullopt;
    auto registry = KVXIORegistry::current();
    // The handle-0 entry exists only to reach wrapAll with this registry; it is built through the
    // private constructor, which skips the zero check, and it is never returned.
    const KVXIORegistryEntry root(0, registry);
    return root.wrapAll(registry->servicesOfClass(className));
}

std::optional<std::vector<KVXIORegistryEntry>> KVXIORegistryEntry::serviceObjectsContainingPropertyWithKey(
    std::string_view key) {
    if (key.empty()) return std::nullopt;
    auto registry = KVXIORegistry::current();
    const KVXIORegistryEntry root(0, registry);
    return root.wrapAll(registry->servicesWithProperty(key));
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::registryEntryInPlaneAbsolutePath(std::string_view plane,
                                                                                         std::string_view path) {
    if (plane.empty() || path.empty()) return nullptr;
    auto registry = KVXIORegistry::current();
    // Joins plane and path with a colon, e.g. "IOService" and "/a/b" give "IOService:/a/b"; if
    // entryFromPath answers 0, initWithIOKitHandle returns null.
    std::string full(plane);
    full += ':';
    full += path;
    return initWithIOKitHandle(registry->entryFromPath(full), registry);
}

std::optional<KVXDictionary> KVXIORegistryEntry::properties() const {
    if (!registry_) return std::nullopt;
    return registry_->properties(handle_);
}

std::optional<KVXValue> KVXIORegistryEntry::valueWithName(std::string_view key) const {
    if (!registry_) return std::nullopt;
    return registry_->property(handle_, key);
}

bool KVXIORegistryEntry::hasValueWithName(std::string_view key) const { return valueWithName(key).has_value(); }

std::optional<std::string> KVXIORegistryEntry::stringValueWithName(std::string_view key) const {
    auto value = valueWithName(key);
    if (!value) return std::nullopt;
    if (value->isString()) return value->stringValue();
    if (value->isData()) {
        const KVXData& data = value->dataValue();
        // memchr is not called on empty data; for other data it finds where the text ends.
        const void* zero = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
        // The text stops before the first zero byte, or takes every byte when there is none: bytes
        // 'e','n','0',0,'x' give the three-character "en0".
        const std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data.data()) : data.size();
        return std::string(reinterpret_cast<const char*>(data.data()), length);
    }
    return std::nullopt;
}

std::int64_t KVXIORegistryEntry::integerValueWithName(std::string_view key) const {
    auto value = valueWithName(key);
    // -1 also marks absence, so a stored -1 cannot be told apart from a missing or non-numeric
    // property.
    if (!value || !value->isNumber()) return -1;
    return value->integerValue();
}

bool KVXIORegistryEntry::boolValueWithName(std::string_view key) const {
    auto value = valueWithName(key);
    // Absent, non-bool and false values all give false.
    return value && value->isBool() && value->boolValue();
}

std::optional<KVXArray> KVXIORegistryEntry::arrayValueWithName(std::string_view key) const {
    auto value = valueWithName(key);
    if (!value || !value->isArray()) return std::nullopt;
    return value->arrayValue();
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::parentServiceEntry() const {
    return parentEntryInPlane(KVXIORegistry::kServicePlane);
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::childServiceEntry() const {
    if (!registry_) return nullptr;
    const auto children = registry_->children(handle_, KVXIORegistry::kServicePlane);
    // Only the first child in registry order is tried; if it fails to retain, null is returned
    // even when later children exist.
    return children.empty() ? nullptr : wrap(children.front());
}

std::vector<KVXIORegistryEntry> KVXIORegistryEntry::childServiceEntries() const {
    return childEntriesInPlane(KVXIORegistry::kServicePlane);
}

std::unique_ptr<KVXIORegistryEntry> KVXIORegistryEntry::parentEntryInPlane(std::string_view plane) const {
    if (!registry_) return nullptr;
    const KVXIORegistryHandle parent = registry_->parent(handle_, plane);
    // The root stands for the top of the plane: it has no properties and is
    // nobody's entry.
    if (parent == registry_->rootHandle()) return nullptr;
    return wrap(parent);
}

std::vector<KVXIORegistryEntry> KVXIORegistryEntry::childEntriesInPlane(std::string_view plane) const {
    if (!registry_) return {};
    return wrapAll(registry_->children(handle_, plane));
}

std::string KVXIORegistryEntry::registryClassName() const {
    // A missing class name or registry gives the empty string, not none.
    return registry_ ? registry_->className(handle_).value_or("") : "";
}

std::string KVXIORegistryEntry::registryEntryName() const {
    return registry_ ? registry_->name(handle_).value_or("") : "";
}

bool KVXIORegistryEntry::isAttached() const { return registry_ && registry_->isAttached(handle_); }

std::optional<std::string> KVXIORegistryEntry::driverClassName() const {
    if (!registry_) return std::nullopt;
    // Bounded by the number of entries, whatever the links.
    KVXIORegistryHandle current = handle_;
    // A parent of 0 means the walk has passed the top of the plane.
    for (std::size_t steps = 0; current != 0 && steps <= registry_->nodeCount(); ++steps) {
        // The first entry up the chain that has a bundle identifier decides: if its IOClass is
        // missing or not text, the result is none and no higher entry is tried.
        if (registry_->property(current, "CFBundleIdentifier")) {
            auto ioClass = registry_->property(current, "IOClass");
            if (!ioClass || !ioClass->isString()) return std::nullopt;
            return ioClass->stringValue();
        }
        current = registry_->parent(current, KVXIORegistry::kServicePlane);
    }
    return std::nullopt;
}

std::string KVXIORegistryEntry::description() const {
    const auto all = properties();
    // Missing properties print as an empty dictionary, so a description is produced even without a
    // registry.
    return "KVXIORegistryEntry: " + KVXValue(all.value_or(KVXDictionary{})).description() + "\n";
}

}  // namespace vantrel
