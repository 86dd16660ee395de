/*
 * Builds a tree of BSD disks from registry media. A medium qualifies only if it has a text "BSD
 * Name" and numeric unit, major, minor, open, writable, leaf and size properties. A non-leaf
 * medium recurses through its partition schemes to the media beneath them. Use, writability and
 * size are read from the stored service entry on each call. Names are fixed at build time and can
 * later be replaced by volume names from a disk arbitration session.
 */
#include "instruments/KVXLogicalBSDDisk.h"

#include <fmt/format.h>

namespace vantrel {

namespace {
constexpr std::string_view kBSDClient = "IOMediaBSDClient";

bool isNumberProperty(const KVXDictionary& properties, std::string_view key) {
    const KVXValue* value = KVXFind(properties, key);
    return value && value->isNumber();
}

bool isBSDClient(const KVXIORegistryEntry& entry) {
    auto ioClass = entry.stringValueWithName("IOClass");
    return ioClass && *ioClass == kBSDClient;
}
}  // namespace

std::unique_ptr<KVXLogicalBSDDisk> KVXLogicalBSDDisk::initWithIORegistryEntry(const KVXIORegistryEntry& medium) {
    const auto properties = medium.properties();
    if (!properties) return nullptr;
    const KVXValue* bsdName = KVXFind(*properties, "BSD Name");
    if (!bsdName || !bsdName->isString()) return nullptr;
    // If any of these is missing or not a number, the whole medium is rejected.
    for (std::string_view key : {"BSD Unit", "BSD Major", "BSD Minor", "Open", "Writable", "Leaf", "Size"})
        if (!isNumberProperty(*properties, key)) return nullptr;

    std::unique_ptr<KVXLogicalBSDDisk> node(new KVXLogicalBSDDisk(medium));
    node->name_ = bsdName->stringValue();
    node->presentedName_ = presentedNameFromRegistryName(medium.registryEntryName()).value_or("");
    // A leaf medium has no partitions, so the tree ends here.
    if (KVXFind(*properties, "Leaf")->boolValue()) return node;
    // Partitions are two levels below: the medium, its partition scheme, the
    // scheme's media.
    for (const KVXIORegistryEntry& scheme : medium.childServiceEntries()) {
        // Children whose IOClass is the BSD client are not partition schemes, so they are skipped
        // at both levels.
        if (isBSDClient(scheme)) continue;
        for (const KVXIORegistryEntry& child : scheme.childServiceEntries()) {
            if (isBSDClient(child)) continue;
            // A child that fails the property checks is left out without failing its parent.
            if (auto built = initWithIORegistryEntry(child)) node->children_.push_back(std::move(built));
        }
    }
    return node;
}

bool KVXLogicalBSDDisk::isInUse() const { return serviceEntry_.boolValueWithName("Open"); }

bool KVXLogicalBSDDisk::isWritable() const { return serviceEntry_.boolValueWithName("Writable"); }

std::uint64_t KVXLogicalBSDDisk::size() const {
    const std::int64_t size = serviceEntry_.integerValueWithName("Size");
    // A missing or negative size, including the -1 that integerValueWithName gives for absence,
    // reads as 0.
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

std::optional<std::string> KVXLogicalBSDDisk::registryName() const { return serviceEntry_.registryEntryName(); }

std::optional<std::string> KVXLogicalBSDDisk::iconPath() const {
    // Icons would come from a driver bundle's resources, which this system
    // does not have.
    return std::nullopt;
}

std::optional<std::string> KVXLogicalBSDDisk::presentedNameFromRegistryName(
    const std::optional<std::string>& registryName) {
    if (!registryName) return std::nullopt;
    const auto at = registryName->rfind('@');
    // Drops the last "@" and everything after it: "Media@2" gives "Media"; a name without "@" is
    // kept whole.
    if (at == std::string::npos) return *registryName;
    return registryName->substr(0, at);
}

void KVXLogicalBSDDisk::updatePresentedNameIfMountedUsingDASession(KVXDiskArbitrationSession* session) {
    if (!session) return;
    // Only media in use are looked up, and an empty volume name keeps the name taken from the
    // registry; children are visited either way.
    if (isInUse()) {
        auto volumeName = session->volumeNameForBSDName(name_);
        if (volumeName && !volumeName->empty()) presentedName_ = *volumeName;
    }
    for (auto& child : children_) child->updatePresentedNameIfMountedUsingDASession(session);
}

std::string KVXLogicalBSDDisk::descriptionAtHierarchyLevel(unsigned level) const {
    // One tab per level indents partitions under their disk.
    std::string text(level, '\t');
    text += fmt::format("<KVXLogicalBSDDisk>: {} ('{}'), in use: {} writable: {} size: {}\n", name_, presentedName_,
                        isInUse() ? 1 : 0, isWritable() ? 1 : 0, size());
    for (const auto& child : children_) text += child->descriptionAtHierarchyLevel(level + 1);
    return text;
}

}  // namespace vantrel
