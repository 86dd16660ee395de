/*
 * Finds or makes a private folder for tray icon PNG files and writes those files there whole.
 * privateRuntimeFolder checks $XDG_RUNTIME_DIR/vantrel, and an optional subfolder, through
 * preparePrivateFolder. create falls back to a QTemporaryDir held by the object, so that folder
 * lasts as long as the object. writeFile records each name it writes in written_, and removeFile,
 * rotate, removeRotated and the destructor delete only names found in that set. sweepStaleFiles
 * runs only when create opens the runtime folder.
 */
#include "platform/qt/statusbar/TrayIconFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "foundation/KVXLog.h"

namespace vantrel {

namespace {

// Made if missing; only a real folder of this user (not a link), set to mode 0700.
bool preparePrivateFolder(const QByteArray& path) {
    // EEXIST is accepted because the folder may already exist; the lstat below then decides
    // whether the existing entry is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat, not stat, so a symbolic link at the path is refused rather than followed; a folder
    // owned by another user is refused too.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // The permission bits, including setuid, setgid and sticky, must be exactly 0700; otherwise a
    // chmod is tried, and its result decides.
    return (info.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may store fewer bytes than asked: the loop moves past each partial write, retries on
    // EINTR, and treats zero or any other negative result as failure.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::optional<QString> TrayIconFolder::privateRuntimeFolder(const QString& name) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An empty or relative value is refused, so the folder never lands under the current working
    // directory.
    if (runtime.isEmpty() || runtime.front() != '/') return std::nullopt;
    QByteArray path = runtime + "/vantrel";
    if (!preparePrivateFolder(path)) return std::nullopt;
    if (!name.isEmpty()) {
        // Refusing '/' and a leading '.' keeps NAME one level below vantrel: "a/b", "." and ".."
        // are all refused, and so are hidden names.
        if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) return std::nullopt;
        path += '/' + QFile::encodeName(name);
        if (!preparePrivateFolder(path)) return std::nullopt;
    }
    return QFile::decodeName(path);
}

std::shared_ptr<TrayIconFolder> TrayIconFolder::createInRuntimeFolder(const QString& name) {
    auto path = privateRuntimeFolder(name);
    if (!path) {
        KVXLog::write(
            fmt::format("TrayIconFolder: no private runtime folder for {} ($XDG_RUNTIME_DIR unset or unusable).\n",
                        name.toStdString()));
        return nullptr;
    }
    // Unlike create, this path never sweeps.
    auto folder = std::make_shared<TrayIconFolder>();
    folder->path_ = *path;
    return folder;
}

std::shared_ptr<TrayIconFolder> TrayIconFolder::create() {
    auto folder = std::make_shared<TrayIconFolder>();
    // Only the shared runtime folder is swept; a new temporary folder cannot hold files of other
    // processes.
    if (auto path = privateRuntimeFolder()) {
        folder->path_ = *path;
        folder->sweepStaleFiles();
        return folder;
    }
    // QTemporaryDir makes its folder with mode 0700.
    auto temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrel-XXXXXX"));
    if (!temporary->isValid()) {
        KVXLog::write("TrayStatusBar: no folder for the icon files; tray items are published without icon files.\n");
        return nullptr;
    }
    folder->path_ = temporary->path();
    // Stored so that the temporary folder lasts as long as this object.
    folder->temporary_ = std::move(temporary);
    return folder;
}

TrayIconFolder::~TrayIconFolder() {
    // Only the files recorded in written_ are removed; other files, and the folder itself, are
    // left here.
    for (const QString& name : written_) QFile::remove(path_ + QLatin1Char('/') + name);
}

QString TrayIconFolder::iconFileName(int item, int slot) {
    // For example, process 4321, item 3 and slot 1 give "vantrel-4321-3-1.png"; sweepStaleFiles
    // reads the owner's PID from this name.
    return QStringLiteral("vantrel-%1-%2-%3.png").arg(QCoreApplication::applicationPid()).arg(item).arg(slot);
}

QString TrayIconFolder::writeFile(const QString& name, const QByteArray& bytes, QString* error) {
    const QString target = path_ + QLatin1Char('/') + name;
    const QString temporary = target + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    // Mode 0600 whatever the umask; never through a link another left there.
    const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool done = fd >= 0 && writeAll(fd, bytes);
    // errno is saved before close, which could overwrite it, so that the reported error names the
    // first failure.
    const int savedErrno = errno;
    if (fd >= 0) done = ::close(fd) == 0 && done;
    // rename replaces the target in one step, so a reader never sees a partly written PNG.
    if (done) done = ::rename(temporaryPath.constData(), QFile::encodeName(target).constData()) == 0;
    if (!done) {
        // When writing succeeded but close or rename failed, savedErrno may be 0, and the errno of
        // that later call is reported instead.
        if (error) *error = QString::fromLocal8Bit(std::strerror(savedErrno != 0 ? savedErrno : errno));
        // The unlink runs only when open succeeded, so a file that this call did not create is
        // never removed.
        if (fd >= 0) ::unlink(temporaryPath.constData());  // the temporary file is this process's own
        return {};
    }
    written_.insert(name);
    return target;
}

void TrayIconFolder::removeFile(const QString& name) {
    // erase returns 0 for a name this folder never wrote, and that file is then left on disk.
    if (written_.erase(name) == 0) return;
    QFile::remove(path_ + QLatin1Char('/') + name);
}

void TrayIconFolder::rotate(QString& current, QString& previous, const QString& name) {
    // For example, with current "A", previous "P" and name "B": P is removed, previous becomes A
    // and current becomes B.
    if (!previous.isEmpty()) removeFile(previous);
    previous = current;
    current = name;
}

void TrayIconFolder::removeRotated(QString& current, QString& previous) {
    // Both names are cleared even when they are empty, so a later rotate starts from nothing.
    for (QString* file : {&current, &previous}) {
        if (!file->isEmpty()) removeFile(*file);
        file->clear();
    }
}

void TrayIconFolder::sweepStaleFiles() {
    // vantrel-PID-ITEM-SLOT.png, the temporary form with ".tmp", and the
    // one-name-per-image form of earlier versions (vantrel-PID-ITEM-N.png).
    static const QRegularExpression pattern(QStringLiteral("^vantrel-(\\d{1,9})-\\d{1,9}-\\d{1,9}\\.png(\\.tmp)?$"));
    const qint64 self = QCoreApplication::applicationPid();
    const QDir folder(path_);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const auto match = pattern.match(name);
        if (!match.hasMatch()) continue;
        const qint64 pid = match.captured(1).toLongLong();
        // A process that still runs keeps its files, whichever program it is now.
        if (pid == self || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        // lstat again, so that a link or folder with a matching name is never unlinked.
        struct stat info {};
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        // Only regular files of this user.
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

}  // namespace vantrel
