#pragma once

// The volume item's topic: which mounted volumes the agent follows and in
// which order, and which definition of free space it shows. Only local
// volumes with a name are offered; kernel file systems (proc, sysfs, cgroup,
// devtmpfs) never are. Volumes mounted or unmounted while the page is open
// turn their rows present or absent at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/KVXDeviceSelection.h"
#include "configuration/MonitorPreviewTopic.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class KVXActiveFileSystem;

class FileSystemTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kFileSystemTopic;
    static constexpr std::string_view kMonitoredPathsKey = KVXSettingsSchema::kMonitoredPaths.suffix;
    static constexpr std::string_view kFreeDefinitionModeKey = KVXSettingsSchema::kFreeDefinitionMode.suffix;
    static constexpr std::string_view kDragType = "FileSystemIndexSet";
    static constexpr std::string_view kFreeDefinitionModeProperty = "freeDefinitionMode";
    static constexpr std::int8_t kHighestFreeDefinitionMode = 2;

    FileSystemTopic();
    ~FileSystemTopic() override;

    // Reads the free-space mode (writing it back), builds the volume list and
    // follows mounts and unmounts.
    void init(KVXTopicPageLoader* pageLoader) override;

    KVXDeviceRowList& fileSystemDescriptions() { return volumes_.rows(); }

    // Stored paths first, selected, in the stored order, mounted or not; then
    // the offered volumes not stored, unselected.
    void recreateFileSystemDescriptions();
    void setEnabledFileSystemMonitoringAtIndex(bool enabled, std::size_t index) {
        volumes_.setSelectedAt(index, enabled);
    }
    void enableMonitoringForAllMountedFileSystems(bool enabled) { volumes_.setAllSelected(enabled); }
    void selectFileSystems(int tag) { volumes_.selectWithTag(tag); }
    // Writes "MonitoredPaths": the selected rows' mount paths in table order.
    void updateUserDefaults();
    // The row of the mount path; none when no row has it.
    std::optional<std::size_t> indexOfDescriptionForMountPath(std::string_view path) const {
        return volumes_.rows().indexOfIdentification(path);
    }
    bool acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row);

    // A volume was mounted at `path` with the name `volumeName` (both must be
    // given): its row turns present, or one is added unselected when the
    // system knows the file system there (a log line when not).
    void fileSystemDidMount(std::string_view path, std::string_view volumeName);
    void fileSystemDidUnmount(std::string_view path);

    // Whether the free-space modes beyond 0 can be chosen.
    bool isSupportingPurgableSize() const { return isSupportingPurgableSize_; }
    std::int8_t freeDefinitionMode() const { return freeDefinitionMode_; }
    // Stores and writes the mode; one outside 0 to 2, or any but 0 where the
    // modes are not supported, becomes 0.
    void setFreeDefinitionMode(std::int64_t mode);

    // Whether any row is marked APFS (the marker column is shown only then).
    bool hasAPFSRows() const { return volumes_.rows().anyRowHasFlag(KVXDeviceRowList::kIsAPFSKey); }

    // A volume row; none when the path or the name is empty.
    static std::optional<KVXDictionary> mutableFileSystemDescription(std::string_view mountPath,
                                                                     std::string_view volumeName, bool selected,
                                                                     bool online, bool apfs);
    // Whether a mounted volume not chosen before is offered: local, named and
    // no device file system.
    static bool isOfferedFileSystem(const KVXActiveFileSystem& fileSystem);

    // First start: every offered volume, selected and written once.
    void setupInitialDefaultSetOfMonitoredItems() override;

    // The device table, then the display options.
    KVXPageContent pageContent() override;

private:
    bool isSupportingPurgableSize_ = false;
    std::int8_t freeDefinitionMode_ = 0;
    KVXDeviceSelection volumes_;
    KVXNotificationObservation mountObservation_;
};

}  // namespace vantrel
