#pragma once

// The window of the strip window status bar (StripWindowStatusBar.h): a
// borderless, always-on-top X11 dock window that takes no focus. It paints
// the bar's strips on the palette's window colour and turns the pointer into
// clicks on an item or into moves of the whole window.

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace vantrel {

class StripWindowStatusBar;

class StripWindow : public QWidget {
    Q_OBJECT

public:
    explicit StripWindow(StripWindowStatusBar& bar);

    // Whether the user is moving the window now.
    bool isBeingDragged() const { return dragging_; }
    // Moves the window there and keeps it there: a window manager that
    // unmapped the window may report a stale position after it shows again
    // (openbox reports its top-left corner as 0,0 while it stays in place),
    // and every menu and frame is placed from the position Qt believes. A
    // position reported otherwise is asked for again, a few times at most
    // after each new place or show, so that a window manager that insists
    // wins.
    void placeAt(QPoint topLeft);
    // Shows the window. A window manager that was starting or restarting
    // may drop the request to map it, and the window would stay unmapped
    // while Qt takes it as shown: a window still not exposed a moment later
    // is shown again, a few times at most.
    void showStrips();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A tool tip: the values of the item under the pointer, as text.
    bool event(QEvent* event) override;

private:
    struct Press {
        QPoint global;         // the pointer on screen
        QPoint windowTopLeft;  // the window then
        double x = 0;          // the pointer in the window
        Qt::MouseButton button = Qt::NoButton;
    };

    StripWindowStatusBar& bar_;
    std::optional<Press> press_;
    bool dragging_ = false;
    std::optional<QPoint> placedAt_;
    int placementRetries_ = 0;
    bool retryScheduled_ = false;
    QTimer mapCheck_;
    int mapRetries_ = 0;
};

}  // namespace vantrel
