#pragma once

// The tray status bar: every status item is a StatusNotifierItem of its own
// on the session bus (see TrayStatusItem.h), shown by whatever tray host the
// desktop runs. The images are drawn at the primary screen's device pixel
// ratio. Under GNOME the items publish their icons as images only: its
// AppIndicator extension cannot read an icon file named in IconName and
// would show nothing. There they also register by object path: the
// extension watches an item registered by bus name twice over, and when the
// second watch starts after the first has read the item's properties, it
// drops them and never shows the item.

#include <QByteArray>
#include <memory>

#include "menubar/KVXStatusBar.h"

namespace vantrel {

class TrayIconFolder;

class TrayStatusBar : public KVXStatusBar {
public:
    static constexpr double kDefaultThickness = 22.0;

    // A bar on the session bus; null (with a log line) when there is no
    // session bus, so that the program can fall back to another backend.
    static std::unique_ptr<TrayStatusBar> create(double thickness = kDefaultThickness);

    explicit TrayStatusBar(double thickness = kDefaultThickness);
    ~TrayStatusBar() override;

    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override;
    double thickness() const override { return thickness_; }
    // The pointer's position in screen coordinates, where a screen exists.
    std::optional<KVXPoint> mouseLocation() const override;

    // The device pixel ratio of the items' images: the primary screen's, or 1.
    static double imageDevicePixelRatio();
    // Whether the tray of the desktop named in XDG_CURRENT_DESKTOP (a
    // colon-separated list) reads icon files: none whose name holds "GNOME"
    // (in any case: "GNOME", "ubuntu:GNOME", "GNOME-Flashback:GNOME").
    static bool desktopReadsIconFiles(const QByteArray& currentDesktop);

private:
    double thickness_;
    bool gnome_;
    std::shared_ptr<TrayIconFolder> iconFolder_;  // shared with the items
};

}  // namespace vantrel
