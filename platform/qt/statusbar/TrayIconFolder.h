#pragma once

// The folder of the PNG files that tray items name in IconName: the user's
// runtime folder ($XDG_RUNTIME_DIR/vantrel, mode 0700) or, where that cannot
// be used, a private temporary folder that is removed with its last owner.

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vantrel {

class TrayIconFolder {
public:
    // The folder for the current environment; null (with a log line) when
    // neither kind of folder can be made.
    static std::shared_ptr<TrayIconFolder> create();

    const QString& path() const { return path_; }
    // Whether this is a temporary folder of this process.
    bool isTemporary() const { return temporary_ != nullptr; }

private:
    QString path_;
    std::unique_ptr<QTemporaryDir> temporary_;
};

}  // namespace vantrel
