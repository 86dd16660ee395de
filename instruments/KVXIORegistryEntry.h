#pragma once

// A thin owner of one hardware registry entry: it holds one reference on the
// entry's handle and gives it back when destroyed. Copies hold references of
// their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXIORegistry.h"

namespace vantrel {

class KVXIORegistryEntry {
public:
    // All attached entries of the class, in registry order; none when the
    // class name is empty.
    static std::optional<std::vector<KVXIORegistryEntry>> serviceObjectsMatchingName(std::string_view className);
    // Every attached entry of the service plane, from its root down, that has
    // the property; none when the key is empty.
    static std::optional<std::vector<KVXIORegistryEntry>> serviceObjectsContainingPropertyWithKey(std::string_view key);
    // The entry at "PLANE:PATH"; null when either is empty or there is no
    // such entry.
    static std::unique_ptr<KVXIORegistryEntry> registryEntryInPlaneAbsolutePath(std::string_view plane,
                                                                                std::string_view path);

    // Null for handle 0 or a handle that is no live entry; otherwise takes an
    // extra reference on the handle. The registry defaults to the current one.
    static std::unique_ptr<KVXIORegistryEntry> initWithIOKitHandle(KVXIORegistryHandle handle,
                                                                   std::shared_ptr<KVXIORegistry> registry = {});
    // The same, taking over a reference the caller holds already (as handed
    // out by KVXIORegistryNotificationPort::nextMatch) instead of adding one.
    // Null (and the reference given back) for an invalid handle.
    static std::unique_ptr<KVXIORegistryEntry> initAdoptingIOKitHandle(KVXIORegistryHandle handle,
                                                                       std::shared_ptr<KVXIORegistry> registry = {});

    KVXIORegistryEntry(const KVXIORegistryEntry& other);
    KVXIORegistryEntry& operator=(const KVXIORegistryEntry& other);
    KVXIORegistryEntry(KVXIORegistryEntry&& other) noexcept;
    KVXIORegistryEntry& operator=(KVXIORegistryEntry&& other) noexcept;
    ~KVXIORegistryEntry();

    KVXIORegistryHandle ioKitHandle() const { return handle_; }
    const std::shared_ptr<KVXIORegistry>& registry() const { return registry_; }

    // A copy of all properties (live ones read now).
    std::optional<KVXDictionary> properties() const;
    bool hasValueWithName(std::string_view key) const;
    // A text property as is; a data property decoded as UTF-8 up to its first
    // zero byte; none for other types or when absent.
    std::optional<std::string> stringValueWithName(std::string_view key) const;
    // A number property's value (a bool counts as a number); -1 when absent
    // or not a number.
    std::int64_t integerValueWithName(std::string_view key) const;
    // A bool property's value; false when absent or not a bool.
    bool boolValueWithName(std::string_view key) const;
    std::optional<KVXArray> arrayValueWithName(std::string_view key) const;
    // Any property (a live one read now); none when absent.
    std::optional<KVXValue> valueWithName(std::string_view key) const;

    // First parent / first child in the service plane.
    std::unique_ptr<KVXIORegistryEntry> parentServiceEntry() const;
    std::unique_ptr<KVXIORegistryEntry> childServiceEntry() const;
    // All children in the service plane, in registry order.
    std::vector<KVXIORegistryEntry> childServiceEntries() const;
    // First parent and children in another plane (KVXIORegistry::kPowerPlane).
    std::unique_ptr<KVXIORegistryEntry> parentEntryInPlane(std::string_view plane) const;
    std::vector<KVXIORegistryEntry> childEntriesInPlane(std::string_view plane) const;

    // The entry's class ("IOBlockStorageDriver"...) and entry name.
    std::string registryClassName() const;
    std::string registryEntryName() const;
    // False once the entry's device is gone.
    bool isAttached() const;

    // From this entry up the service plane, the first entry with the
    // property "CFBundleIdentifier" gives its "IOClass" text; none when no
    // entry has it or "IOClass" is not a text.
    std::optional<std::string> driverClassName() const;

    // "KVXIORegistryEntry: PROPERTIES\n".
    std::string description() const;

private:
    KVXIORegistryEntry(KVXIORegistryHandle handle, std::shared_ptr<KVXIORegistry> registry);
    std::unique_ptr<KVXIORegistryEntry> wrap(KVXIORegistryHandle handle) const;
    std::vector<KVXIORegistryEntry> wrapAll(const std::vector<KVXIORegistryHandle>& handles) const;

    KVXIORegistryHandle handle_ = 0;
    std::shared_ptr<KVXIORegistry> registry_;
};

}  // namespace vantrel
