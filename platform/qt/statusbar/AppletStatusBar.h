#pragma once

// The status bar for panel hosts of ours (desktop/README.md): every item's
// strip is drawn once per change, at its true width, and, while a host is
// there, written as a PNG file of the strips folder under a name that changes
// with every image, with an index of the items for hosts that read files.
// Hosts on the bus hear StripsChanged (through the bar's stripsChanged
// signal) and open menus with PopUpMenu, which this bar places next to the
// strip at the panel's edge.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menubar/KVXStripFitter.h"
#include "platform/qt/statusbar/MenuPlacement.h"
#include "platform/qt/statusbar/QtStatusItem.h"

class QMenu;

namespace vantrel {

class AppletStatusBar;
class TrayIconFolder;

// One strip as hosts see it.
struct StripEntry {
    QString topic;
    QString title;
    QString path;    // empty while no file is written
    int width = 0;   // pixels
    int height = 0;  // pixels
    double scale = 1;
    QString toolTip;
    friend bool operator==(const StripEntry&, const StripEntry&) = default;
};

// An image as published: the picture, its file and the file before it.
struct PublishedStrip {
    QImage image;
    double scale = 1;
    quint64 generation = 0;
    QString file;          // the current file's name, if written
    int filePosition = 0;  // the position in that name
    QString previousFile;  // kept one generation for readers holding its name
};

// Where a host shows a strip on screen (X11 root-window pixels) and the
// screen edge of its panel.
struct StripScreenPlace {
    QRect rect;
    QString edge;
};

// The topic name hosts know an item by: the topic of the monitor-item class
// in its autosave name, else the name itself when it is plain letters and
// digits, else "Vantrel".
QString stripTopicForAutosaveName(const std::string& name);

// The menu's top-left corner beside an anchor, given the menu's size (any
// edge but the four sides: at the anchor's point).
QPoint menuPositionForAnchor(const MenuAnchor& anchor, const QSize& menuSize);

class AppletStatusItem : public QtStatusItem {
public:
    explicit AppletStatusItem(AppletStatusBar& bar);
    ~AppletStatusItem() override;

    void popUpMenu() override;
    void cancelMenuTracking() override;
    // Where the host last said it shows the strip (none before): the
    // agent's open menu moves here when the pointer slides onto it.
    std::optional<KVXRect> screenFrame() const override;

    // Where the next menu opens; none (or a point on no screen): at the
    // strip's place, else centred under the panel (MenuPlacement).
    void setMenuAnchor(std::optional<MenuAnchor> anchor) { anchor_ = std::move(anchor); }
    void setScreenPlace(std::optional<StripScreenPlace> place) { place_ = std::move(place); }
    // Whether the strip is folded into the overflow strip (panels short of room).
    bool isFolded() const { return folded_; }

    QString topic() const { return stripTopicForAutosaveName(autosaveName()); }
    // The topic's title ("Processor"...), or the item's title.
    QString displayTitle() const;

protected:
    void contentChanged() override;

private:
    friend class AppletStatusBar;
    AppletStatusBar& bar_;
    std::optional<MenuAnchor> anchor_;
    std::optional<StripScreenPlace> place_;
    QMetaObject::Connection menuClosing_;
    // What was published last.
    PublishedStrip published_;
    bool dirty_ = false;
    bool folded_ = false;
};

class AppletStatusBar : public QObject, public KVXStatusBar {
    Q_OBJECT

public:
    static constexpr double kDefaultThickness = 22.0;
    // The overflow strip's topic (no topic of the catalogue is named so).
    static constexpr const char* kOverflowTopic = "MoreStrips";

    // A bar writing into `folder` (see TrayIconFolder); null folder: nothing
    // is ever written (the bus still lists the strips). Leftover strip files
    // of an earlier agent are removed.
    explicit AppletStatusBar(std::shared_ptr<TrayIconFolder> folder, double thickness = kDefaultThickness);
    ~AppletStatusBar() override;

    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override;
    double thickness() const override { return thickness_; }
    std::optional<KVXPoint> mouseLocation() const override;

    // Whether the images and the index are kept as files (while a host is
    // there). Turning it on writes everything now; off removes the files.
    void setWriting(bool writing);
    bool isWriting() const { return writing_; }

    // The items in order as hosts see them.
    std::vector<StripEntry> strips() const;
    const std::vector<AppletStatusItem*>& items() const { return items_; }
    // The item hosts know by `topic`, or null.
    AppletStatusItem* itemForTopic(const QString& topic) const;

    // Publishes every changed item now (normally on the next turn of the
    // event loop after a change).
    void publishNow();

    // The room the host has for the strips, in pixels (length 0: no limit).
    // The strips never take more: they give way as KVXStripFitter says, the
    // folded ones going into the overflow strip, whose menu lists them.
    void setPanelSpace(const KVXPanelSpace& space, double spacing = 0);
    const KVXStripFit& fit() const { return fit_; }
    // Opens the overflow strip's menu; false while no strip is folded.
    bool popUpOverflowMenu(std::optional<MenuAnchor> anchor);
    // Closes the overflow strip's menu; false when it was not open.
    bool closeOverflowMenu();
    bool isShowingOverflowMenu() const { return overflowOpen_; }
    // Whether items are folded into the overflow strip.
    bool isFolding() const { return !foldedItems().empty(); }
    // The tool tip of the item (or the overflow strip) hosts know by `topic`;
    // empty for every strip while a menu of the strips is open.
    std::optional<QString> toolTipForTopic(const QString& topic) const;
    // Whether an item's menu or the overflow menu is open.
    bool isShowingMenu() const;
    // The open menu (an item's or the overflow strip's), or null.
    QMenu* openMenu() const;
    // Whether menus show off the screen, for hosts that show them as images
    // (HostDrawnMenu), where the agent cannot show windows of its own.
    void setHostDrawsMenus(bool drawn) { hostDrawsMenus_ = drawn; }

    // The file name of an image: strip-NN-TOPIC-GGGGGGGGGG-SSS.png.
    static QString fileName(int position, const QString& topic, quint64 generation, double scale);

    // The item whose strip the host shows at `point` (screen pixels), or null.
    AppletStatusItem* itemAtScreenPoint(const QPoint& point) const;

protected:
    // Notes a press outside an item's open menu (see menuClosedByPress).
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // An image or the list changed (once per turn of the event loop).
    void stripsChanged();

private:
    friend class AppletStatusItem;
    void itemChanged(AppletStatusItem& item);
    // An item's menu closed. Where the menu holds the pointer (X11), a press
    // outside it closes it before any host sees the press: pressed on
    // another item's strip, that item's menu opens, as a host would have
    // asked; pressed on the item's own strip, the menu stays closed.
    void menuClosedByPress(AppletStatusItem& item);
    void itemRemoved(AppletStatusItem& item);
    void schedulePublish();
    // Decides the form and the folded items for the panel's room (and logs a change).
    void applyFit();
    bool publishItem(AppletStatusItem& item, int position);
    bool publishOverflow(int position);
    QImage renderOverflow() const;
    void writeStripFile(PublishedStrip& strip, int position, const QString& topic);
    void removeStripFiles(PublishedStrip& strip);
    void writeIndex();
    void removeLeftovers();
    // Titles of the folded items, in order.
    std::vector<AppletStatusItem*> foldedItems() const;

    std::shared_ptr<TrayIconFolder> folder_;
    double thickness_;
    std::vector<AppletStatusItem*> items_;
    bool writing_ = false;
    bool publishScheduled_ = false;
    bool listChanged_ = false;
    quint64 nextGeneration_ = 1;
    bool writeFailureLogged_ = false;
    KVXPanelSpace space_;
    double spacing_ = 0;
    KVXStripFit fit_;
    bool fitLogged_ = false;  // a fit other than as configured was logged
    // The overflow strip, shown while items are folded.
    PublishedStrip overflow_;
    std::size_t overflowCount_ = 0;  // what the published overflow image shows
    bool overflowOpen_ = false;
    bool hostDrawsMenus_ = false;
    std::unique_ptr<QMenu> overflowMenu_;
    // Where the last press outside an open item menu was, until it closes.
    std::optional<QPoint> pressOutsideMenu_;
};

}  // namespace vantrel
