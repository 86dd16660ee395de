#pragma once

// The org.kde.StatusNotifierItem interface of one tray item on the session
// bus. The adaptor holds what it publishes (identity, icon, tool tip and the
// path of the item's bus menu) and hands the host's clicks to the item
// through handlers; it knows nothing else of it.

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>

namespace vantrel {

// One image of an icon: width and height in pixels and the pixels as ARGB32
// in network byte order (A, R, G, B bytes per pixel, rows top to bottom).
// D-Bus type (iiay).
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using StatusNotifierPixmapList = QList<StatusNotifierPixmap>;

// D-Bus type (sa(iiay)ss): icon name, icon images, title, description.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmapList iconPixmap;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// The image at its own pixel size (never padded to a square); an empty
// pixmap for a null image.
StatusNotifierPixmap statusNotifierPixmapFromImage(const QImage& image);

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(vantrel::StatusNotifierPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(vantrel::StatusNotifierPixmapList OverlayIconPixmap READ overlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(vantrel::StatusNotifierPixmapList AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
    Q_PROPERTY(vantrel::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString IconAccessibleDesc READ iconAccessibleDesc)
    Q_PROPERTY(QString AttentionAccessibleDesc READ attentionAccessibleDesc)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kTitle = "Vantrel";

    // Registers the D-Bus types above with Qt (once per process).
    static void registerTypes();

    explicit StatusNotifierItemAdaptor(QObject* object);

    void setId(const QString& id) { id_ = id; }
    // The item's name in hosts' lists ("Vantrel" until set); a change is
    // announced with NewTitle.
    void setTitle(const QString& title);
    // Where the icon comes from: both are asked only when a host reads the
    // property, so an image no host reads is never converted or written.
    void setIconSource(std::function<StatusNotifierPixmapList()> pixmaps, std::function<QString()> iconName) {
        pixmapSource_ = std::move(pixmaps);
        iconNameSource_ = std::move(iconName);
    }
    // Announces a new icon with NewIcon.
    void announceNewIcon() { emit NewIcon(); }
    // The tool tip's text (the item's values); a change is announced with NewToolTip.
    void setToolTipText(const QString& text);
    const QString& toolTipText() const { return toolTipText_; }

    using PointHandler = std::function<void(int x, int y)>;
    void setActivateHandler(PointHandler handler) { activateHandler_ = std::move(handler); }
    void setContextMenuHandler(PointHandler handler) { contextMenuHandler_ = std::move(handler); }

    QString category() const { return QStringLiteral("SystemServices"); }
    QString id() const { return id_; }
    QString title() const { return title_; }
    QString status() const { return status_; }
    // "Active" or "Passive" (hosts hide a passive item); a change is
    // announced with NewStatus.
    void setStatus(const QString& status);
    int windowId() const { return 0; }
    QString iconThemePath() const { return {}; }
    QString iconName() const { return iconNameSource_ ? iconNameSource_() : QString(); }
    StatusNotifierPixmapList iconPixmap() const { return pixmapSource_ ? pixmapSource_() : StatusNotifierPixmapList(); }
    QString overlayIconName() const { return {}; }
    StatusNotifierPixmapList overlayIconPixmap() const { return {}; }
    QString attentionIconName() const { return {}; }
    StatusNotifierPixmapList attentionIconPixmap() const { return {}; }
    QString attentionMovieName() const { return {}; }
    // The icon name, no images, the title and the values.
    StatusNotifierToolTip toolTip() const;
    // What the icon shows, for screen readers (hosts such as GNOME's ask for
    // it with every new icon): the values, or the program's name without any.
    QString iconAccessibleDesc() const { return toolTipText_.isEmpty() ? QString::fromLatin1(kTitle) : toolTipText_; }
    QString attentionAccessibleDesc() const { return {}; }
    // The item is no menu: hosts send clicks (Activate, ContextMenu), on
    // which it pops up its own menu.
    bool itemIsMenu() const { return false; }
    // The item's minimal bus menu (StatusNotifierMenu), for hosts that show
    // only items that have one.
    QDBusObjectPath menu() const;

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewIcon();
    void NewTitle();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    QString id_;
    QString title_ = QString::fromLatin1(kTitle);
    QString status_ = QStringLiteral("Active");
    QString toolTipText_;
    std::function<StatusNotifierPixmapList()> pixmapSource_;
    std::function<QString()> iconNameSource_;
    PointHandler activateHandler_;
    PointHandler contextMenuHandler_;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::StatusNotifierPixmap)
Q_DECLARE_METATYPE(vantrel::StatusNotifierToolTip)
