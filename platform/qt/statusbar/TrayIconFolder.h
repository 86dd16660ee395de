#pragma once

// The folder of the PNG files that tray items name in IconName: the user's
// runtime folder ($XDG_RUNTIME_DIR/vantrel, mode 0700) or, where that cannot
// be used, a private temporary folder that is removed with its last owner.
// Files are created mode 0600 and replaced by rename; the folder removes only
// files it wrote itself, and when it opens the runtime folder it sweeps the
// icon files that processes no longer running left behind.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <set>

namespace vantrel {

class TrayIconFolder {
public:
    // The folder for the current environment; null (with a log line) when
    // neither kind of folder can be made.
    static std::shared_ptr<TrayIconFolder> create();
    // The folder `name` inside the runtime folder ($XDG_RUNTIME_DIR/vantrel/NAME,
    // both mode 0700, made if missing); null (with a log line) when it
    // cannot be used. Nothing is swept there.
    static std::shared_ptr<TrayIconFolder> createInRuntimeFolder(const QString& name);
    // $XDG_RUNTIME_DIR/vantrel/NAME (NAME empty: the runtime folder itself),
    // made if missing, only a real folder of this user, mode 0700; none
    // when there is no usable runtime folder.
    static std::optional<QString> privateRuntimeFolder(const QString& name = {});
    ~TrayIconFolder();

    const QString& path() const { return path_; }
    // Whether this is a temporary folder of this process.
    bool isTemporary() const { return temporary_ != nullptr; }

    // The file name of one of the two alternating icon files of item `item`
    // of this process (slot 0 or 1).
    static QString iconFileName(int item, int slot);

    // Writes `bytes` as the file `name` of the folder: into a temporary file
    // of this process first, then renamed over the name, so a reader sees the
    // old file or the new one whole. The full path, or empty (and the reason
    // in `error`) when it cannot be written.
    QString writeFile(const QString& name, const QByteArray& bytes, QString* error = nullptr);
    // Removes a file this folder wrote; any other name is left alone.
    void removeFile(const QString& name);
    // For a file written under a new name every time (`current` the newest
    // name, `previous` the one before): `name` was just written. The file
    // before the previous one goes; the previous one stays a generation,
    // for a reader that read its name a moment ago.
    void rotate(QString& current, QString& previous, const QString& name);
    // Removes both files of such a file, and forgets their names.
    void removeRotated(QString& current, QString& previous);

    // Removes the icon files that processes no longer running left behind
    // (an agent that was killed). Files of running processes and files of
    // other names are never touched.
    void sweepStaleFiles();

private:
    QString path_;
    std::unique_ptr<QTemporaryDir> temporary_;
    std::set<QString> written_;  // names of the files this folder wrote
};

}  // namespace vantrel
