/*
 * Sets up the tray backend from the session bus and XDG_CURRENT_DESKTOP, and hands each new status
 * item its shared settings. create returns null when there is no bus connection. The constructor
 * decides GNOME mode once and makes an icon folder only outside it. statusItemWithVariableLength
 * then gives every item the same thickness, folder and kind of registration.
 */
#include "platform/qt/statusbar/TrayStatusBar.h"

#include <fmt/format.h>

#include <QCursor>
#include <QDBusConnection>
#include <QDBusError>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "foundation/KVXLog.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusItem.h"

namespace vantrel {

std::unique_ptr<TrayStatusBar> TrayStatusBar::create(double thickness) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        KVXLog::write(fmt::format("TrayStatusBar: no session bus ({}); status items cannot be shown in a tray.\n",
                                  bus.lastError().message().left(200).toStdString()));
        return nullptr;
    }
    return std::make_unique<TrayStatusBar>(thickness);
}

TrayStatusBar::TrayStatusBar(double thickness)
    : thickness_(thickness),
      gnome_(!desktopReadsIconFiles(qgetenv("XDG_CURRENT_DESKTOP"))),
      iconFolder_(gnome_ ? nullptr : TrayIconFolder::create()) {}

bool TrayStatusBar::desktopReadsIconFiles(const QByteArray& currentDesktop) {
    // For example, "ubuntu:GNOME" lowercases to "ubuntu:gnome", which contains "gnome", so the
    // result is false.
    return !currentDesktop.toLower().contains("gnome");
}

TrayStatusBar::~TrayStatusBar() = default;

std::unique_ptr<KVXStatusItem> TrayStatusBar::statusItemWithVariableLength() {
    return std::make_unique<TrayStatusItem>(
        thickness_, iconFolder_,
        gnome_ ? TrayStatusItem::Registration::ObjectPath : TrayStatusItem::Registration::BusName);
}

std::optional<KVXPoint> TrayStatusBar::mouseLocation() const {
    if (!qGuiApp || !QGuiApplication::primaryScreen()) return std::nullopt;
    const QPoint position = QCursor::pos();
    return KVXPoint{static_cast<double>(position.x()), static_cast<double>(position.y())};
}

double TrayStatusBar::imageDevicePixelRatio() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // A zero, negative, NaN or infinite ratio falls back to 1.
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1.0;
}

}  // namespace vantrel
