#pragma once

// One node of a disk's partition hierarchy: the whole-disk medium, the
// partitions of its partition scheme, volumes nested in them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXIORegistryEntry.h"

namespace vantrel {

// Names of mounted volumes by device name; each platform provides its own.
class KVXDiskArbitrationSession {
public:
    virtual ~KVXDiskArbitrationSession() = default;
    // The name of the volume mounted from the device ("sda1"); none when
    // nothing is mounted from it or its name is unknown.
    virtual std::optional<std::string> volumeNameForBSDName(std::string_view bsdName) = 0;
};

class KVXLogicalBSDDisk {
public:
    // Null unless the medium has a text "BSD Name" and numbers for "BSD Unit",
    // "BSD Major", "BSD Minor", "Open", "Writable", "Leaf" and "Size".
    // Children are built from the media two service-plane levels below
    // (skipping "IOMediaBSDClient" entries) unless "Leaf" is true.
    static std::unique_ptr<KVXLogicalBSDDisk> initWithIORegistryEntry(const KVXIORegistryEntry& medium);

    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<KVXLogicalBSDDisk>>& children() const { return children_; }
    const std::string& presentedName() const { return presentedName_; }
    const KVXIORegistryEntry& serviceEntry() const { return serviceEntry_; }

    // The medium's "Open", "Writable" and "Size" as they are now.
    bool isInUse() const;
    bool isWritable() const;
    bool isLeaf() const { return children_.empty(); }
    std::uint64_t size() const;
    std::optional<std::string> registryName() const;
    // None: media carry no icons here.
    std::optional<std::string> iconPath() const;

    // The text before the last "@", the whole text without one; none for none.
    static std::optional<std::string> presentedNameFromRegistryName(const std::optional<std::string>& registryName);

    // When in use, takes the mounted volume's name (if not empty) as the
    // presented name; then does the same for every child. Nothing without a
    // session.
    void updatePresentedNameIfMountedUsingDASession(KVXDiskArbitrationSession* session);

    // Tabs, then "<KVXLogicalBSDDisk>: NAME ('PRESENTED'), in use: 0|1
    // writable: 0|1 size: N\n", then the children one level deeper.
    std::string descriptionAtHierarchyLevel(unsigned level) const;
    std::string description() const { return descriptionAtHierarchyLevel(0); }

private:
    explicit KVXLogicalBSDDisk(KVXIORegistryEntry entry) : serviceEntry_(std::move(entry)) {}

    std::string name_;
    std::vector<std::unique_ptr<KVXLogicalBSDDisk>> children_;
    std::string presentedName_;
    KVXIORegistryEntry serviceEntry_;
};

}  // namespace vantrel
