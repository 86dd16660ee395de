#pragma once

// The open menu of the strips as images, for panel hosts that show it
// themselves: where the agent has no window system of its own (a Wayland
// session without Xwayland) no menu can show as a window. The menu is shown
// off the screen (Qt::WA_DontShowOnScreen), drawn into a PNG of the strips
// folder whenever its pixels change (looked at a few times a second while it
// is open, and at once after every key or pointer event the host passes
// on), and announced with its topic; the host shows the image next to the
// strip and passes the pointer over it on, in image pixels. Each image gets
// a new file name; the one before stays until the next, for a host still
// reading it. Closed, the files go and an empty path is announced.

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace vantrel {

class TrayIconFolder;

enum class MenuPointerKind { Move, Press, Release, Leave };

class HostDrawnMenu : public QObject {
    Q_OBJECT

public:
    // Writes into `folder` (null: nothing is written, nothing announced).
    explicit HostDrawnMenu(std::shared_ptr<TrayIconFolder> folder, QObject* parent = nullptr);
    ~HostDrawnMenu() override;

    // Follows `menu`, the open menu hosts know by `topic`; null when none is
    // open. Following another menu (or none) ends the one before.
    void follow(QMenu* menu, const QString& topic);
    QMenu* menu() const { return menu_; }

    // The pointer on the shown image, in its pixels; false when no menu is
    // followed.
    bool pointer(QPoint at, MenuPointerKind kind);
    // Draws the menu now if its pixels changed.
    void drawNow();

    // The file name of an image: menu-TOPIC-GGGGGGGGGG.png.
    static QString fileName(const QString& topic, quint64 generation);

signals:
    // A new image of the open menu, or an empty path once it closed.
    void imageChanged(const QString& topic, const QString& path, int width, int height, double scale);

private:
    void removeFiles();

    std::shared_ptr<TrayIconFolder> folder_;
    QPointer<QMenu> menu_;
    QString topic_;
    QTimer look_;
    QImage shown_;
    quint64 generation_ = 0;
    QString file_;
    QString previousFile_;
    bool pressed_ = false;
    bool writeFailureLogged_ = false;
};

}  // namespace vantrel
