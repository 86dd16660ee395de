/*
 * Implements the workspace for Qt: URLs are parsed strictly and handed to the desktop, and
 * programs are started detached with their arguments passed as a list.
 */
#include "platform/qt/QtWorkspace.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace vantrel {

bool QtWorkspace::openURL(const std::string& url) {
    if (url.empty()) return false;
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // Text without a scheme, such as "docs/readme", is relative and is refused before the desktop
    // sees it.
    if (!parsed.isValid() || parsed.isRelative()) return false;
    return QDesktopServices::openUrl(parsed);
}

bool QtWorkspace::launchProgram(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty()) return false;
    QStringList list;
    list.reserve(static_cast<qsizetype>(arguments.size()));
    for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
    return QProcess::startDetached(QString::fromStdString(path), list);
}

}  // namespace vantrel
