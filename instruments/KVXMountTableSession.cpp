#include "instruments/KVXMountTableSession.h"

#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"

namespace vantrel {

KVXMountTableSession::KVXMountTableSession() : KVXMountTableSession(KVXSources::current().mounts) {}

KVXMountTableSession::KVXMountTableSession(std::shared_ptr<KVXMountSource> source) : source_(std::move(source)) {}

const std::vector<KVXMountedFileSystem>& KVXMountTableSession::mountTable() {
    if (!source_) return table_;
    const double now = KVXServices::current().runLoop->now();
    // A clock that went back (another run loop installed) counts as expired.
    if (tableReadAt_ && now >= *tableReadAt_ && now - *tableReadAt_ < kMountTableLifetime) return table_;
    // An unreadable table empties the list: no volume is known until it can be read again.
    source_->readMountedFileSystems(table_);
    tableReadAt_ = now;
    return table_;
}

std::optional<std::string> KVXMountTableSession::volumeNameForBSDName(std::string_view bsdName) {
    if (bsdName.empty()) return std::nullopt;
    const KVXMountedFileSystem* chosen = nullptr;
    for (const KVXMountedFileSystem& fileSystem : mountTable()) {
        if (fileSystem.deviceName != bsdName) continue;
        // Bind mounts of a folder follow the mount of the whole file system.
        if (fileSystem.rootInFileSystem == "/") {
            chosen = &fileSystem;
            break;
        }
        if (!chosen) chosen = &fileSystem;
    }
    if (!chosen) return std::nullopt;
    return volumeNameOfMountedFileSystem(*chosen);
}

std::string KVXMountTableSession::volumeNameOfMountedFileSystem(const KVXMountedFileSystem& fileSystem) {
    if (!fileSystem.label.empty()) return fileSystem.label;
    std::string_view path = fileSystem.mountPoint;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty())
        return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable("File System", "", "");
    return std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace vantrel
