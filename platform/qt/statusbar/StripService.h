#pragma once

// The com.veltrax.demo.vantrelmenu.Strips interface on the agent's bus name
// (object /Strips): the strips for panel hosts of ours, their change signal,
// opening an item's menu at a strip and closing it, the open menu's changes,
// keys and pointer for the open menu (and its image where the host shows it),
// the items' tool tips, and what hosts
// tell of themselves: their panel colours, the room they have for the strips
// and where each strip is. See
// desktop/README.md. The adaptor checks what hosts send and hands it to
// handlers; it knows nothing else of the agent.

#include <QObject>
#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QString>
#include <QPoint>
#include <functional>
#include <optional>

#include "platform/qt/statusbar/HostDrawnMenu.h"

class QColor;

namespace vantrel {

// One strip: topic, title, PNG path, width and height in pixels, device
// pixel ratio. D-Bus type (sssiid).
struct StripRecord {
    QString topic;
    QString title;
    QString path;
    int width = 0;
    int height = 0;
    double scale = 1;
};
using StripRecordList = QList<StripRecord>;

QDBusArgument& operator<<(QDBusArgument& argument, const StripRecord& record);
const QDBusArgument& operator>>(const QDBusArgument& argument, StripRecord& record);

// Registers StripRecord and StripRecordList with Qt D-Bus (done by every
// StripService; clients that decode GetStrips call it themselves).
void registerStripRecordTypes();

// "#rrggbb" (or "#rgb") as a colour; none for anything else.
std::optional<QColor> panelColorFromText(const QString& text);

// The room a host has for the strips, in pixels (SetPanelSpace): the length
// along the panel (0: no limit), the panel's thickness, whether the panel is
// vertical, and the pixels the host puts between two strips.
struct PanelSpace {
    int length = 0;
    int thickness = 0;
    bool vertical = false;
    int spacing = 0;
    friend bool operator==(const PanelSpace&, const PanelSpace&) = default;
};

// Where a host shows a strip (SetStripPlace): its rectangle in X11
// root-window pixels and the screen edge the panel sits at.
struct StripPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QString edge;
    friend bool operator==(const StripPlace&, const StripPlace&) = default;
};

class StripService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltrax.demo.vantrelmenu.Strips")

public:
    static constexpr const char* kObjectPath = "/Strips";

    // Exported itself (ExportAllSlots | ExportAllSignals), so that calls can
    // be answered with errors.
    explicit StripService(QObject* parent = nullptr);

    void setStripsSource(std::function<StripRecordList()> source) { source_ = std::move(source); }
    // Returns false when no item has the topic.
    void setPopUpHandler(std::function<bool(const QString& topic, int x, int y, const QString& edge)> handler) {
        popUp_ = std::move(handler);
    }
    // Two nones: the host took its colours back.
    void setColorsHandler(std::function<void(std::optional<QColor> text, std::optional<QColor> background)> handler) {
        colors_ = std::move(handler);
    }
    // The default PanelSpace (no limit) when a host sent nonsense.
    void setSpaceHandler(std::function<void(const PanelSpace& space)> handler) { space_ = std::move(handler); }
    // Returns false when no item has the topic.
    void setPlaceHandler(std::function<bool(const QString& topic, const StripPlace& place)> handler) {
        place_ = std::move(handler);
    }
    // Closes the open menu of the strips; false when none was open.
    void setCloseHandler(std::function<bool()> handler) { close_ = std::move(handler); }
    // Gives a key (a Qt::Key) to the open menu; false when none is open.
    void setMenuKeyHandler(std::function<bool(int key)> handler) { menuKey_ = std::move(handler); }
    // The pointer on the menu image a host shows; false when it shows none.
    void setMenuPointerHandler(std::function<bool(QPoint at, MenuPointerKind kind)> handler) {
        menuPointer_ = std::move(handler);
    }
    // The item's tool tip; none when no item has the topic.
    void setToolTipSource(std::function<std::optional<QString>(const QString& topic)> source) {
        toolTip_ = std::move(source);
    }

    void announceChange() { emit StripsChanged(); }
    // The topic whose menu is open now, empty when none (once per change).
    void announceOpenMenu(const QString& topic) { emit MenuChanged(topic); }
    // A new image of the open menu for the host to show; an empty path once
    // it closed.
    void announceMenuImage(const QString& topic, const QString& path, int width, int height, double scale) {
        emit MenuImageChanged(topic, path, width, height, scale);
    }

    // The Qt key a MenuKey name stands for; none for other names.
    static std::optional<int> menuKeyFromName(const QString& name);

public slots:
    vantrel::StripRecordList GetStrips();
    void PopUpMenu(const QString& topic, int x, int y, const QString& edge);
    void CloseMenu();
    void SetPanelColors(const QString& text, const QString& background);
    void SetPanelSpace(int length, int thickness, const QString& orientation, int spacing);
    void SetStripPlace(const QString& topic, int x, int y, int width, int height, const QString& edge);
    QString GetToolTip(const QString& topic);
    void MenuKey(const QString& key);
    void MenuPointer(int x, int y, const QString& kind);

signals:
    void StripsChanged();
    void MenuChanged(const QString& topic);
    void MenuImageChanged(const QString& topic, const QString& path, int width, int height, double scale);

private:
    // Answers the current call with an error of the interface.
    void refuse(const char* name, const QString& message);
    // Whether the topic is letters and digits (else the call is refused).
    bool checkTopic(const QString& topic);

    std::function<StripRecordList()> source_;
    std::function<bool(const QString&, int, int, const QString&)> popUp_;
    std::function<void(std::optional<QColor>, std::optional<QColor>)> colors_;
    std::function<void(const PanelSpace&)> space_;
    std::function<bool(const QString&, const StripPlace&)> place_;
    std::function<std::optional<QString>(const QString&)> toolTip_;
    std::function<bool()> close_;
    std::function<bool(int)> menuKey_;
    std::function<bool(QPoint, MenuPointerKind)> menuPointer_;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::StripRecord)
Q_DECLARE_METATYPE(vantrel::StripRecordList)
