#include "platform/qt/statusbar/TrayIconFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <optional>

#include "foundation/KVXLog.h"

namespace vantrel {

namespace {

// $XDG_RUNTIME_DIR/vantrel, made if missing; only a real folder of this user
// (not a link), set to mode 0700.
std::optional<QString> runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || runtime.front() != '/') return std::nullopt;
    const QByteArray path = runtime + "/vantrel";
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) return std::nullopt;
    return QFile::decodeName(path);
}

}  // namespace

std::shared_ptr<TrayIconFolder> TrayIconFolder::create() {
    auto folder = std::make_shared<TrayIconFolder>();
    if (auto path = runtimeFolder()) {
        folder->path_ = *path;
        return folder;
    }
    // QTemporaryDir makes its folder with mode 0700.
    auto temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrel-XXXXXX"));
    if (!temporary->isValid()) {
        KVXLog::write("TrayStatusBar: no folder for the icon files; tray items are published without icon files.\n");
        return nullptr;
    }
    folder->path_ = temporary->path();
    folder->temporary_ = std::move(temporary);
    return folder;
}

}  // namespace vantrel
