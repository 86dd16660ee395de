/*
 * Keeps the volume topic's list of mounted-volume rows, keyed by mount path, along with the chosen
 * definition of free space. Rows come from the stored paths plus the offered mounted file systems.
 * Workspace mount and unmount notifications then add rows or mark them present or absent. The
 * callback given to volumes_ writes the selection to the stored "MonitoredPaths" value.
 * setFreeDefinitionMode clamps the free-space mode and writes it back, and init sets the platform
 * support flag before the mode because the setter reads it.
 */
#include "configuration/FileSystemTopic.h"

#include <fmt/format.h>

#include <map>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXActiveFileSystem.h"

namespace vantrel {

namespace {

// The file system's type name is compared with this text exactly; any other spelling is not marked
// APFS.
constexpr std::string_view kAPFSTypeName = "apfs";

bool isAPFS(const KVXActiveFileSystem& fileSystem) { return fileSystem.fileSystemTypeName() == kAPFSTypeName; }

// The last component of a path ("/media/usb" gives "usb", "/" gives "/").
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are stripped first, except a lone one: "/media/usb/" becomes "/media/usb"
    // and gives "usb". A path without a slash, or "/", is returned whole, and an empty path gives
    // an empty text.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// Missing keys and non-text values both give an empty text, which the mount handlers treat as not
// given.
std::string textOf(const KVXDictionary& userInfo, std::string_view key) {
    const KVXValue* value = KVXFind(userInfo, key);
    return value && value->isString() ? value->stringValue() : std::string();
}

}  // namespace

// volumes_ identifies rows by mount path and calls updateUserDefaults as its write-back callback;
// the observation listens on the workspace notifications but observes nothing until init.
FileSystemTopic::FileSystemTopic()
    : MonitorPreviewTopic(std::string(kClassName)),
      volumes_(std::string(KVXDeviceRowList::kMountPathKey), std::string(kDragType), [this] { updateUserDefaults(); }),
      mountObservation_(KVXServices::current().workspaceNotifications) {}

// Ending the observation keeps the mount handlers, which capture this, from running after the
// topic is gone.
FileSystemTopic::~FileSystemTopic() { mountObservation_.end(); }

void FileSystemTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);
    // The version-code question is answered for this platform in one place.
    isSupportingPurgableSize_ = KVXPlatformFeatures::supportsFreeSpaceModes();
    // The stored integer's low byte is read as signed: 258 gives 2, while 255 gives -1, which
    // setFreeDefinitionMode replaces with 0. With no stored value, or without platform support, 0
    // is passed. In every case the result is written back.
    const auto stored = storedValueForKey(kFreeDefinitionModeKey);
    // The mode is kept as a signed byte: its low byte counts.
    setFreeDefinitionMode(isSupportingPurgableSize_ && stored
                              ? static_cast<std::int8_t>(static_cast<std::uint8_t>(stored->integerValue() & 0xFF))
                              : 0);

    recreateFileSystemDescriptions();

    // Path and localized name are read from the notification's user info; an empty text makes
    // fileSystemDidMount return early.
    mountObservation_.observe(kWorkspaceDidMountNotification, [this](const KVXNotification& n) {
        fileSystemDidMount(textOf(n.userInfo, kWorkspaceDevicePathKey),
                           textOf(n.userInfo, kWorkspaceVolumeLocalizedNameKey));
    });
    mountObservation_.observe(kWorkspaceDidUnmountNotification, [this](const KVXNotification& n) {
        fileSystemDidUnmount(textOf(n.userInfo, kWorkspaceDevicePathKey));
    });
}

std::optional<KVXDictionary> FileSystemTopic::mutableFileSystemDescription(std::string_view mountPath,
                                                                           std::string_view volumeName, bool selected,
                                                                           bool online, bool apfs) {
    // An empty path or name yields no row, so callers leave that volume out.
    if (mountPath.empty() || volumeName.empty()) return std::nullopt;
    // makeRow takes the online flag before the selected flag, the reverse of this function's own
    // parameter order.
    KVXDictionary row = KVXDeviceSelection::makeRow(KVXDeviceRowList::kMountPathKey, mountPath, online, selected);
    row.insert_or_assign(std::string(KVXDeviceRowList::kVolumeNameKey), KVXValue(volumeName));
    row.insert_or_assign(std::string(KVXDeviceRowList::kIsAPFSKey), KVXValue(apfs));
    return row;
}

bool FileSystemTopic::isOfferedFileSystem(const KVXActiveFileSystem& fileSystem) {
    const std::string& type = fileSystem.fileSystemTypeName();
    // A volume is offered only when the local mount flag is set, its type is neither devfs nor
    // devtmpfs, and it has a non-empty name.
    return (fileSystem.mountFlags() & KVXActiveFileSystem::local) != 0 && type != "devfs" && type != "devtmpfs" &&
           !fileSystem.volumeName().empty();
}

void FileSystemTopic::recreateFileSystemDescriptions() {
    // The first file system mounted at a path is the one the path shows.
    const KVXActiveFileSystem::List mounted = KVXActiveFileSystem::mountedFileSystemsEnforcingUpdate(false);
    // emplace keeps the first entry for a path and ignores later ones, so a path mounted twice
    // maps to the file system listed first.
    std::map<std::string, const KVXActiveFileSystem*, std::less<>> byPath;
    for (const auto& fileSystem : mounted)
        if (fileSystem) byPath.emplace(fileSystem->mountPointPath(), fileSystem.get());

    std::vector<KVXDictionary> stored, found;
    // Each stored path gets a selected row even when nothing is mounted there or the file system
    // there would not be offered; an unmounted path's row is absent and never marked APFS.
    for (const std::string& path : KVXDeviceSelection::storedTexts(storedValueForKey(kMonitoredPathsKey))) {
        const auto mountedHere = byPath.find(path);
        std::optional<KVXDictionary> row;
        if (mountedHere != byPath.end()) {
            const KVXActiveFileSystem& fileSystem = *mountedHere->second;
            std::string name = fileSystem.volumeName();
            // A mounted file system without a name is shown under the path's last component, for
            // example "/mnt/data" as "data".
            if (name.empty()) name = lastPathComponent(path);
            row = mutableFileSystemDescription(path, name, true, true, isAPFS(fileSystem));
        } else {
            row = mutableFileSystemDescription(path, lastPathComponent(path), true, false, false);
        }
        // Only an empty stored path is lost here, since the name fallback always gives a non-empty
        // text for a non-empty path.
        if (row) stored.push_back(std::move(*row));
    }
    // found lists every offered mounted file system, stored or not, as present and unselected;
    // both lists go to rebuild as they are.
    for (const auto& fileSystem : mounted) {
        if (!fileSystem || !isOfferedFileSystem(*fileSystem)) continue;
        if (auto row = mutableFileSystemDescription(fileSystem->mountPointPath(), fileSystem->volumeName(), false, true,
                                                    isAPFS(*fileSystem)))
            found.push_back(std::move(*row));
    }
    volumes_.rebuild(stored, found);
}

void FileSystemTopic::updateUserDefaults() {
    // Writes the selected rows' mount paths; volumes_ calls it, and so does the first-start setup.
    setStoredValueForKey(KVXValue(volumes_.selectedIdentifications()), kMonitoredPathsKey);
}

bool FileSystemTopic::acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes,
                                 std::size_t row) {
    // Drops on any list but this topic's own are refused by address; volumes_ checks and performs
    // the move.
    return &list == &volumes_.rows() && volumes_.acceptDrop(indexes, row);
}

void FileSystemTopic::fileSystemDidMount(std::string_view path, std::string_view volumeName) {
    // Both texts are required, so a notification missing either one is ignored.
    if (path.empty() || volumeName.empty()) return;
    // The factory asks the system about the path and supplies a present, unselected row; when the
    // file system there is unknown it logs a line and supplies none.
    volumes_.updateOnlineStatus(true, path, [&]() -> std::optional<KVXDictionary> {
        const auto fileSystem = KVXActiveFileSystem::fileSystemAtPath(std::string(path));
        if (!fileSystem) {
            KVXLog::write(fmt::format("Could not get information for recently mounted file system at '{}'!\n",
                                      KVXLog::excerpt(path)));
            return std::nullopt;
        }
        return mutableFileSystemDescription(path, volumeName, false, true, isAPFS(*fileSystem));
    });
}

void FileSystemTopic::fileSystemDidUnmount(std::string_view path) {
    // Only a known path is marked absent, and its row stays in the list; an unknown path changes
    // nothing.
    if (const auto index = indexOfDescriptionForMountPath(path))
        volumes_.rows().setFlagAt(*index, KVXDeviceRowList::kIsOnlineKey, false);
}

void FileSystemTopic::setFreeDefinitionMode(std::int64_t mode) {
    // Accepted are 0 to 2, and values beyond 0 only with platform support: 1 without support, 3,
    // or -1 each become 0.
    const bool usable = mode >= 0 && mode <= kHighestFreeDefinitionMode && (isSupportingPurgableSize_ || mode == 0);
    freeDefinitionMode_ = usable ? static_cast<std::int8_t>(mode) : 0;
    // The accepted or replaced mode is written to the defaults on every call, and then the
    // property change is announced.
    KVXHostUserDefaults::setIntegerForKey(freeDefinitionMode_, topicUserDefaultsKeyForKey(kFreeDefinitionModeKey));
    didChangeProperty(kFreeDefinitionModeProperty);
}

void FileSystemTopic::setupInitialDefaultSetOfMonitoredItems() {
    std::vector<KVXDictionary> rows;
    // Every offered mounted volume becomes a selected, present row.
    for (const auto& fileSystem : KVXActiveFileSystem::mountedFileSystemsEnforcingUpdate(false)) {
        if (!fileSystem || !isOfferedFileSystem(*fileSystem)) continue;
        if (auto row = mutableFileSystemDescription(fileSystem->mountPointPath(), fileSystem->volumeName(), true, true,
                                                    isAPFS(*fileSystem)))
            rows.push_back(std::move(*row));
    }
    // The first-start list has no found part, and the defaults are written explicitly right after.
    volumes_.rebuild(rows, {});
    updateUserDefaults();
}

KVXPageContent FileSystemTopic::pageContent() {
    // The moveRows handler captures this reference to the row list held in volumes_, which lives
    // as long as the topic.
    KVXDeviceRowList& volumes = fileSystemDescriptions();
    KVXPageContent content;
    content.sections = {
        KVXPageGroup{
            .arrangement = KVXPageGroup::Arrangement::SideBySide,
            .elements = {KVXPageDeviceTable{
                .objectName = "volumes",
                .title = "Volumes shown, in this order:",
                .rows = &volumes,
                .columns = KVXPageDeviceTable::Columns::Volumes,
                .key = topicUserDefaultsKeyForKey(kMonitoredPathsKey),
                .setSelected = [this](std::size_t row, bool on) { setEnabledFileSystemMonitoringAtIndex(on, row); },
                .moveRows = [this, &volumes](const std::vector<std::size_t>& rows,
                                             std::size_t position) { return acceptDrop(volumes, rows, position); },
                .select = [this](int tag) { selectFileSystems(tag); },
            }}},
        // The modes beyond 0 only where the system tells the space apart.
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::CompactForm,
                     .elements = {KVXPageChoice{
                         .objectName = "freeDefinitionMode",
                         .label = "Count as free:",
                         .items = {{0, "Space available to users"},
                                   {1, "Space for work that can wait"},
                                   {2, "Space including the administrator's reserve"}},
                         .key = topicUserDefaultsKeyForKey(kFreeDefinitionModeKey),
                         .get = [this] { return static_cast<std::int64_t>(freeDefinitionMode()); },
                         .set = [this](std::int64_t mode) { setFreeDefinitionMode(mode); },
                         .enabledWhen = [this] { return isSupportingPurgableSize(); },
                     }}},
    };
    return content;
}

}  // namespace vantrel
