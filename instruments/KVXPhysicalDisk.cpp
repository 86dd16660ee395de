/*
 * Builds disk objects from block-storage driver entries in the registry. The identification and
 * the virtual-disk test read the "Device Characteristics" and "Protocol Characteristics"
 * dictionaries of the driver's parent entry, and the partition hierarchy comes from the driver's
 * child entry. allAttachedDisks passes every matching driver through
 * initForBlockStorageDeviceEntry, and diskWithIdentification searches a freshly built list, so
 * each lookup reads the registry again. Size, icon, writability and in-use state come from the
 * hierarchy root, and read as 0, none or false when there is no root.
 */
#include "instruments/KVXPhysicalDisk.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vantrel {

namespace {
// The characters that std::isspace treats as white space in the C locale.
constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// Empty or all-blank text gives an empty string; otherwise it keeps the span from the first to the
// last non-blank character, e.g. " SSD \n" gives first 1, last 3, length 3, so "SSD".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

// A text member of a dictionary, trimmed; none when absent or not a text.
std::optional<std::string> textMember(const KVXValue& dictionary, std::string_view key) {
    const KVXValue* value = dictionary.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return trimmed(value->stringValue());
}
}  // namespace

std::optional<std::string> KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(
    const KVXIORegistryEntry* entry) {
    if (!entry) return std::nullopt;
    const auto device = entry->parentServiceEntry();
    if (!device) return std::nullopt;
    const auto deviceCharacteristics = device->valueWithName("Device Characteristics");
    const auto protocolCharacteristics = device->valueWithName("Protocol Characteristics");
    // Both dictionaries must be present even on paths that read only one of them, so a device
    // lacking either one gets no identification.
    if (!deviceCharacteristics || !deviceCharacteristics->isDictionary() || !protocolCharacteristics ||
        !protocolCharacteristics->isDictionary())
        return std::nullopt;
    const auto interconnect = textMember(*protocolCharacteristics, "Physical Interconnect");
    if (!interconnect || interconnect->empty()) return std::nullopt;

    std::string base;
    std::optional<std::string> serial;
    // For USB and FireWire the base is "VENDOR PRODUCT", with a missing part taken as empty text.
    // A result of size 1 is the lone separator, meaning both parts are missing. Vendor "" with
    // product "Stick" gives " Stick" (size 6), which passes.
    if (*interconnect == "USB" || *interconnect == "FireWire") {
        base = fmt::format("{} {}", textMember(*deviceCharacteristics, "Vendor Name").value_or(""),
                           textMember(*deviceCharacteristics, "Product Name").value_or(""));
        if (base.size() <= 1) return std::nullopt;
        if (*interconnect == "USB") {
            // The USB serial number may sit on the device or on any ancestor. The walk starts from
            // a copy of the device, takes the nearest one, and ends when parentServiceEntry
            // returns null.
            for (auto ancestor = std::make_unique<KVXIORegistryEntry>(*device); ancestor;
                 ancestor = ancestor->parentServiceEntry()) {
                if (auto number = ancestor->stringValueWithName("USB Serial Number")) {
                    serial = trimmed(*number);
                    break;
                }
            }
        } else {
            // A FireWire serial is the GUID in lowercase hexadecimal, e.g. 255 gives "0xff". The
            // integer is cast to unsigned, so a negative value prints as its 64-bit pattern.
            const KVXValue* guid = protocolCharacteristics->find("GUID");
            if (guid && guid->isNumber())
                serial = fmt::format("0x{:x}", static_cast<std::uint64_t>(guid->integerValue()));
        }
    } else {
        // Every other interconnect needs a nonempty product name; the serial number is optional.
        auto product = textMember(*deviceCharacteristics, "Product Name");
        if (!product || product->empty()) return std::nullopt;
        base = *product;
        serial = textMember(*deviceCharacteristics, "Serial Number");
    }
    // An empty serial counts as none, so "Disk" with serial "X1" gives "Disk (X1)", but with
    // serial "" it gives just "Disk".
    if (serial && !serial->empty()) return fmt::format("{} ({})", base, *serial);
    return base;
}

bool KVXPhysicalDisk::isVirtualDiskAtBlockStorageDeviceEntry(const KVXIORegistryEntry* entry) {
    if (!entry) return false;
    const auto device = entry->parentServiceEntry();
    if (!device) return false;
    const auto protocolCharacteristics = device->valueWithName("Protocol Characteristics");
    // Only the protocol entry is read here. A missing interconnect, or one that is not text,
    // counts as not virtual.
    if (!protocolCharacteristics) return false;
    const KVXValue* interconnect = protocolCharacteristics->find("Physical Interconnect");
    return interconnect && interconnect->isString() && interconnect->stringValue() == "Virtual Interface";
}

std::unique_ptr<KVXPhysicalDisk> KVXPhysicalDisk::initForBlockStorageDeviceEntry(const KVXIORegistryEntry& entry) {
    // Virtual disks are refused before any identification is formed, even though they may have
    // one.
    if (isVirtualDiskAtBlockStorageDeviceEntry(&entry)) return nullptr;
    auto identification = diskIdentificationForBlockStorageDeviceEntry(&entry);
    if (!identification || identification->empty()) return nullptr;
    std::unique_ptr<KVXPhysicalDisk> disk(new KVXPhysicalDisk(std::move(*identification), entry));
    // Without a child medium the disk is still created, with a null hierarchy.
    if (auto medium = entry.childServiceEntry()) disk->hierarchy_ = KVXLogicalBSDDisk::initWithIORegistryEntry(*medium);
    return disk;
}

std::vector<std::unique_ptr<KVXPhysicalDisk>> KVXPhysicalDisk::allAttachedDisks() {
    std::vector<std::unique_ptr<KVXPhysicalDisk>> disks;
    // A null match list gives an empty result. Drivers whose construction fails are skipped and
    // the walk goes on.
    if (auto drivers = KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver")) {
        for (const auto& driver : *drivers)
            if (auto disk = initForBlockStorageDeviceEntry(driver)) disks.push_back(std::move(disk));
    }
    return disks;
}

std::unique_ptr<KVXPhysicalDisk> KVXPhysicalDisk::diskWithIdentification(std::string_view identification) {
    if (identification.empty()) return nullptr;
    // Every disk is built to find one; the match is moved out of the temporary list and the rest
    // are destroyed with it.
    for (auto& disk : allAttachedDisks())
        if (disk->identification() == identification) return std::move(disk);
    return nullptr;
}

std::uint64_t KVXPhysicalDisk::size() const { return hierarchy_ ? hierarchy_->size() : 0; }

std::optional<std::string> KVXPhysicalDisk::iconPath() const {
    return hierarchy_ ? hierarchy_->iconPath() : std::nullopt;
}

bool KVXPhysicalDisk::isInUse() const { return isAnyDiskInUseInHierarchySubtree(hierarchy_.get()); }

bool KVXPhysicalDisk::isWritable() const { return hierarchy_ && hierarchy_->isWritable(); }

bool KVXPhysicalDisk::isAnyDiskInUseInHierarchySubtree(const KVXLogicalBSDDisk* node) {
    if (!node) return false;
    // Depth first. The walk returns at the first node in use; leaf children are tested but not
    // descended into.
    if (node->isInUse()) return true;
    for (const auto& child : node->children()) {
        if (child->isInUse()) return true;
        if (!child->isLeaf() && isAnyDiskInUseInHierarchySubtree(child.get())) return true;
    }
    return false;
}

void KVXPhysicalDisk::collectPresentedNamesWithoutRootOfHierarchySubtreeInArray(const KVXLogicalBSDDisk* node,
                                                                                std::vector<std::string>& names) {
    if (!node) return;
    // Each child's name comes before those of its own descendants. For a root with children s1
    // (holding v1) and s2, the list is s1, v1, s2.
    for (const auto& child : node->children()) {
        names.push_back(child->presentedName());
        collectPresentedNamesWithoutRootOfHierarchySubtreeInArray(child.get(), names);
    }
}

std::optional<std::string> KVXPhysicalDisk::volumeListDescriptionGettingCount(std::size_t* count) const {
    if (!hierarchy_) return std::nullopt;
    std::vector<std::string> names;
    collectPresentedNamesWithoutRootOfHierarchySubtreeInArray(hierarchy_.get(), names);
    // The count is the number of joined names. A root without children gives an empty text and a
    // count of 0.
    if (count) *count = names.size();
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string KVXPhysicalDisk::description() const {
    // A disk without hierarchy prints "(null)" in place of the root description.
    return fmt::format("<KVXPhysicalDisk> for device '{}' containing {}", identification_,
                       hierarchy_ ? hierarchy_->description() : std::string("(null)"));
}

}  // namespace vantrel
