#pragma once

// The agent's status bar: shows the items through one backend at a time and
// switches at once when the desktop changes, without the agent noticing:
// - applet: panel hosts of ours (desktop/README.md) show the strips at true
//   width; chosen in auto mode while one is present;
// - tray: StatusNotifierItems, while a StatusNotifierWatcher is on the bus;
// - window: the strip window, on X11;
// - offscreen: images only.
// Each item keeps what the agent set (length, content, menu, names) and
// hands it to the item of the current backend, made again on every switch.
// The bar also serves the strips interface on the bus (StripService).

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/KVXStripFitter.h"
#include "platform/qt/statusbar/QtStatusItem.h"

class QDBusServiceWatcher;

namespace vantrel {

class AppletStatusBar;
class HostDrawnMenu;
class PanelStatusBar;
class StripHostRegistry;
class StripService;
class TrayIconFolder;

enum class StatusBarMode { Auto, Applet, Window, Tray, Offscreen };

// "auto", "applet", "window", "tray", "offscreen"; none for anything else.
std::optional<StatusBarMode> statusBarModeFromName(std::string_view name);
const char* statusBarModeName(StatusBarMode mode);

class PanelStatusItem : public QtStatusItem {
public:
    explicit PanelStatusItem(PanelStatusBar& bar);
    ~PanelStatusItem() override;

    void setLength(double length) override;
    void setContent(KVXStatusItemContent* content) override;
    void setMenu(std::shared_ptr<KVXMenu> menu) override;
    void setTitle(const std::string& title) override;
    void setAutosaveName(const std::string& name) override;
    void setRemovalAllowed(bool allowed) override;
    void popUpMenu() override;
    void cancelMenuTracking() override;
    std::optional<KVXRect> screenFrame() const override;

    // The item of the current backend, or null.
    KVXStatusItem* shown() const { return shown_.get(); }

protected:
    void contentChanged() override;

private:
    friend class PanelStatusBar;
    // Shows the item through `backend` (null: nowhere), replaying its state.
    void showIn(KVXStatusBar* backend);

    PanelStatusBar& bar_;
    std::unique_ptr<KVXStatusItem> shown_;
};

class PanelStatusBar : public QObject, public KVXStatusBar {
    Q_OBJECT

public:
    static constexpr double kThickness = 22.0;
    // The kind of host (hosts/KIND.PID) that shows the agent's menus itself,
    // as images: Plasma's applet under Wayland, where a menu of the agent's
    // (an Xwayland window) would have neither the keyboard nor a click
    // outside it closing it, and its own popup has both.
    static constexpr const char* kHostKindShowingMenus = "plasmawayland";

    // What the bar builds its backends from.
    struct Backends {
        // The tray; null when there is no session bus.
        std::function<std::unique_ptr<KVXStatusBar>()> tray;
        // The strip window; null where it cannot be shown (no X11).
        std::function<std::unique_ptr<KVXStatusBar>()> window;
        // Images only; also what the snapshot option reads.
        std::shared_ptr<KVXStatusBar> offscreen;
        // The strips folder (null: strips are listed on the bus but never written).
        std::shared_ptr<TrayIconFolder> stripsFolder;
        // The folder hosts announce themselves in (empty: no hosts are seen).
        QString hostsFolder;
        // Whether the strips interface is served on the session bus at /Strips.
        bool serveOnBus = true;
        // Whether hosts show the open menu as images (HostDrawnMenu): where
        // the agent cannot show a menu next to a strip itself (no X11).
        bool hostDrawsMenus = false;
    };

    PanelStatusBar(StatusBarMode mode, Backends backends);
    ~PanelStatusBar() override;

    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override;
    double thickness() const override { return kThickness; }
    std::optional<KVXPoint> mouseLocation() const override;

    StatusBarMode mode() const { return mode_; }
    // The backend in use now (never Auto).
    StatusBarMode currentBackend() const { return current_; }
    KVXStatusBar* backend() const { return backend_.get() ? backend_.get() : offscreenInUse_; }
    // The applet backend while it is in use.
    AppletStatusBar* appletBar() const;
    StripHostRegistry* hosts() const { return hosts_; }
    bool isTrayWatcherPresent() const { return watcherPresent_; }

    // Chooses the backend again now (done on every change of hosts or watcher).
    void reconsider();

    // What hosts ask through the bus; also for tests. Only one menu of the
    // items is ever open: asked for the menu that is open, it closes (a
    // second click on a panel button); asked for another while one is open,
    // the open one closes now and the other opens on the next turn of the
    // event loop, once the first has finished closing.
    bool popUpMenuForTopic(const QString& topic, int x, int y, const QString& edge);
    // Closes the open menu of the items (or of the overflow strip); false
    // when none was open.
    bool closeMenu();
    // The topic whose menu is open (the overflow strip's for its menu), empty
    // when none.
    QString openMenuTopic() const;
    void setHostPanelColors(std::optional<QColor> text, std::optional<QColor> background);
    // The room the host has for the strips (pixels; length 0: no limit) and
    // the pixels between two strips there; kept across backend switches.
    void setHostPanelSpace(const KVXPanelSpace& space, double spacing);
    // Where the host shows an item's strip; false when no item has the topic.
    bool setStripPlace(const QString& topic, const QRect& rect, const QString& edge);
    // Gives a key (a Qt::Key) a host caught to the open menu of the strips
    // (to its open submenu, if any); false when none is open.
    bool giveMenuKey(int key);
    // The menu images for hosts, while they draw menus; else null.
    HostDrawnMenu* hostDrawnMenu() const { return hostDrawn_; }

signals:
    // The backend changed.
    void backendChanged(vantrel::StatusBarMode backend);

private:
    friend class PanelStatusItem;
    StatusBarMode choose() const;
    void switchTo(StatusBarMode backend);
    void scheduleReconsider();
    void serveOnBus();
    void followTrayWatcher();
    void itemRemoved(PanelStatusItem& item);
    PanelStatusItem* itemForTopic(const QString& topic) const;
    bool openMenuForTopic(const QString& topic, int x, int y, const QString& edge);
    // Tells hosts when the open menu changed.
    void announceOpenMenu();
    // Makes the menu images for hosts (once), written for hosts that read
    // files and announced on the bus.
    void makeHostDrawnMenu();
    // Whether the menus are drawn as images for the hosts: where the agent
    // cannot show them (no X11), or while a host that shows menus itself is
    // there (kHostKindShowingMenus).
    void followHostsThatShowMenus();
    // Writes the open menu for hosts that read files (strips/menu): a line
    // "menu\tTOPIC" (TOPIC empty when none is open) and, while the hosts
    // show it as an image, "image\tTOPIC\tPATH\tWIDTH\tHEIGHT\tSCALE".
    void writeMenuFile();

    StatusBarMode mode_;
    Backends backends_;
    StatusBarMode current_ = StatusBarMode::Offscreen;
    std::unique_ptr<KVXStatusBar> backend_;   // owned backends (applet, tray, window)
    KVXStatusBar* offscreenInUse_ = nullptr;  // the shared offscreen bar when it is the backend
    std::vector<PanelStatusItem*> items_;
    StripHostRegistry* hosts_ = nullptr;          // owned by this object
    QDBusServiceWatcher* trayWatcher_ = nullptr;  // owned by this object
    StripService* adaptor_ = nullptr;             // owned by this object; exported at /Strips
    HostDrawnMenu* hostDrawn_ = nullptr;          // owned by this object, once hosts draw menus
    bool hostsShowMenus_ = false;
    bool watcherPresent_ = false;
    bool reconsiderScheduled_ = false;
    std::optional<QColor> hostText_;
    std::optional<QColor> hostBackground_;
    KVXPanelSpace hostSpace_;
    double hostSpacing_ = 0;
    QString announcedMenu_;  // the open menu's topic as hosts last heard it
    QString menuImageLine_;  // the open menu's image line of strips/menu, empty when none
};

}  // namespace vantrel
