#pragma once

// The panel hosts of ours that are present: each announces itself with an
// empty file KIND.PID in the hosts folder of the runtime folder (see
// desktop/README.md) and counts while the file exists and the process lives.
// The folder is watched (inotify, through QFileSystemWatcher) and each
// host's process through a pidfd on the event loop, so a host that appears
// or ends is seen at once. The file of a host whose process ended is removed.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace vantrel {

class StripHostRegistry : public QObject {
    Q_OBJECT

public:
    // Watches `folder`, a private folder that exists (see
    // TrayIconFolder::privateRuntimeFolder). A registry whose folder is not
    // there sees no hosts (with a log line).
    explicit StripHostRegistry(const QString& folder, QObject* parent = nullptr);
    ~StripHostRegistry() override;

    const QString& folder() const { return folder_; }
    // The hosts present, as "KIND.PID", sorted.
    std::vector<std::string> hosts() const;
    bool hasHosts() const { return !hosts_.empty(); }

    // Looks at the folder again now (also done on every change of it).
    void rescan();

signals:
    // A host appeared or left.
    void hostsChanged();

private:
    struct Host {
        int pidfd = -1;
        std::unique_ptr<QSocketNotifier> ended;
    };
    void hostEnded(const QString& name);
    void removeFile(const QString& name);

    QString folder_;
    QFileSystemWatcher* watcher_ = nullptr;  // owned by this object
    std::map<QString, Host> hosts_;
};

}  // namespace vantrel
