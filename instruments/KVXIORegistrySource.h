#pragma once

// Where the hardware registry gets its entries. A source builds the subtree of
// one kind of equipment ("block" disks, "net" interfaces...) as a list of
// records; the registry keeps one node per record key and diffs each new
// build against the previous one. Each platform provides its own through
// KVXSources; tests provide fakes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

// Properties read anew at every lookup (throughput counters, power state):
// the reader checks that its device is still the one the node was built for.
class KVXIORegistryLiveProperties {
public:
    virtual ~KVXIORegistryLiveProperties() = default;

    // Adds (or replaces) the current values in `properties`; adds nothing
    // when the device is gone or another device took its place.
    virtual void addCurrentValues(KVXDictionary& properties) = 0;

    // The one live value KEY, read now; none when it is not a live value or
    // cannot be read. The default reads them all and picks one; readers that
    // are asked often answer with the one read it takes.
    virtual std::optional<KVXValue> currentValue(std::string_view key) {
        KVXDictionary properties;
        addCurrentValues(properties);
        if (const KVXValue* value = KVXFind(properties, key)) return *value;
        return std::nullopt;
    }
};

// One entry of a subtree as the source sees it now.
struct KVXIORegistryRecord {
    // Identity across builds, unique in the registry: the same device gives
    // the same key as long as it is attached (a device path plus the kernel's
    // sequence number or index), a new device a new key. Ancestors shared by
    // several kinds use the same key in each.
    std::string key;
    // The key of the service-plane parent, listed earlier in the same build
    // (or known from another kind's build); empty for a child of the root.
    std::string parentKey;
    // The key of the power-plane parent; empty for none.
    std::string powerParentKey;
    std::string className;
    // The entry name; cut to 127 bytes (between characters) by the registry.
    std::string name;
    KVXDictionary properties;
    // Null when every property is fixed.
    std::shared_ptr<KVXIORegistryLiveProperties> liveProperties;
};

class KVXIORegistrySource {
public:
    virtual ~KVXIORegistrySource() = default;

    // The kinds this source builds, each a short name such as "block".
    virtual std::vector<std::string> kinds() const = 0;

    // Replaces `records` with the current subtree of `kind`, parents before
    // their children. An unknown kind or an unreadable system gives no records.
    virtual void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) = 0;
};

}  // namespace vantrel
