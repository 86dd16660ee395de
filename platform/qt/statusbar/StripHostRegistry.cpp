/*
 * Tracks panel hosts from files named KIND.PID in one folder, each kept while its file exists and
 * its process runs. The constructor checks the folder, watches it and scans once; every change of
 * the folder calls rescan(), which drops hosts whose file went and opens a pidfd for each new
 * well-formed name. Each pidfd's read notifier calls hostEnded() when the process exits, which
 * drops the host and deletes its file. Both paths emit hostsChanged() only when the set of hosts
 * changed.
 */
#include "platform/qt/statusbar/StripHostRegistry.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "foundation/KVXLog.h"

namespace vantrel {

namespace {

// KIND.PID: a lower-case kind and a process number.
const QRegularExpression& hostFilePattern() {
    // E.g. "panel.4321" matches with 4321 captured; "panel.0421", "Panel.4321" and "panel." do
    // not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{1,32}\\.([1-9][0-9]{0,9})$"));
    return pattern;
}

}  // namespace

StripHostRegistry::StripHostRegistry(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {
    if (!QFileInfo(folder_).isDir()) {
        KVXLog::write(fmt::format("StripHostRegistry: cannot use the hosts folder {}; no panel host is seen.\n",
                                  folder_.toStdString()));
        // watcher_ stays null here, and rescan() returns at once for a null watcher, so this
        // registry never sees a host.
        return;
    }
    watcher_ = new QFileSystemWatcher(this);
    if (!watcher_->addPath(folder_))
        KVXLog::write(
            fmt::format("StripHostRegistry: cannot watch the hosts folder {}; hosts are seen at start only.\n",
                        folder_.toStdString()));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });
    rescan();
}

StripHostRegistry::~StripHostRegistry() {
    for (auto& [name, host] : hosts_) {
        // Each notifier is destroyed before its descriptor is closed, so none is left watching a
        // closed fd.
        host.ended.reset();
        if (host.pidfd >= 0) ::close(host.pidfd);
    }
}

std::vector<std::string> StripHostRegistry::hosts() const {
    std::vector<std::string> names;
    for (const auto& [name, host] : hosts_) names.push_back(name.toStdString());
    return names;
}

void StripHostRegistry::rescan() {
    if (!watcher_) return;
    // Hidden and System also list dot files and entries that are not plain files; names that fail
    // the pattern are skipped below.
    const QStringList present = QDir(folder_).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    bool changed = false;
    // Hosts whose file went.
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.ended.reset();
        if (it->second.pidfd >= 0) ::close(it->second.pidfd);
        it = hosts_.erase(it);
        changed = true;
    }
    // New hosts whose process lives.
    for (const QString& name : present) {
        if (hosts_.count(name)) continue;
        const auto match = hostFilePattern().match(name);
        if (!match.hasMatch()) continue;
        const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
        // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage:
        // the system call is made directly.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            if (errno == ESRCH) {
                removeFile(name);  // the host ended before we saw it
            } else {
                KVXLog::writeLimited("StripHostRegistry: pidfd_open",
                                     fmt::format("StripHostRegistry: cannot follow the host {}: {}.\n",
                                                 name.toStdString(), std::strerror(errno)));
            }
            // A name whose pidfd could not be opened is not recorded, so each later rescan tries
            // it again.
            continue;
        }
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        Host host;
        host.pidfd = pidfd;
        // A pidfd becomes readable when its process ends.
        host.ended = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
        // The lambda holds the name rather than an iterator, so hostEnded() looks the host up
        // again and does nothing if a rescan already dropped it.
        connect(host.ended.get(), &QSocketNotifier::activated, this, [this, name] { hostEnded(name); });
        hosts_.emplace(name, std::move(host));
        changed = true;
    }
    if (changed) emit hostsChanged();
}

void StripHostRegistry::hostEnded(const QString& name) {
    auto it = hosts_.find(name);
    if (it == hosts_.end()) return;
    // Disabled first so the notifier fires no more before it is handed to deleteLater.
    it->second.ended->setEnabled(false);
    it->second.ended.release()->deleteLater();  // we are inside its signal
    ::close(it->second.pidfd);
    hosts_.erase(it);
    // Removing the file changes the folder, and the rescan that follows finds nothing to do since
    // the host is already erased.
    removeFile(name);
    emit hostsChanged();
}

void StripHostRegistry::removeFile(const QString& name) {
    // Only a regular file of this user: the folder is private, but a name
    // another left there as a link is not followed.
    const QByteArray path = QFile::encodeName(folder_ + QLatin1Char('/') + name);
    struct stat info {};
    // When the check fails the entry stays; its name is not in hosts_, so each later rescan
    // reaches it again.
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        ::unlink(path.constData());
}

}  // namespace vantrel
