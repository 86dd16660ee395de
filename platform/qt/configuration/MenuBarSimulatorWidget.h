#pragma once

// The strip editor on a page: a widget that shows a KVXMenuBarSimulatorView
// (the palette of available cells, or a topic's layout strip) and hands it
// the mouse, drag and drop, tool-tip and keyboard events of the toolkit.
//
// It is as high as the panel and at least kMinimumWidth points wide, so that
// an empty strip still takes drops. A drag carries only the cell type, whose
// data the view makes when a receiver asks for it. Without a mouse, the
// widget takes the focus: Left and Right select a cell; in a layout strip
// Ctrl+Left and Ctrl+Right move it and Delete or Backspace remove it; in a
// palette Return, Enter or Space add it to the end of the partner strip.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "configuration/KVXMenuBarSimulatorView.h"

class QDropEvent;

namespace vantrel {

class MenuBarSimulatorWidget : public QWidget {
    Q_OBJECT
public:
    // The narrowest strip, in points: the room a strip may fill by drops.
    static constexpr int kMinimumWidth = static_cast<int>(KVXMenuBarSimulatorView::kMaximumStripWidth);

    explicit MenuBarSimulatorWidget(QWidget* parent = nullptr);
    ~MenuBarSimulatorWidget() override;

    // The strip the topic fills and observes; it lives as long as the widget.
    KVXMenuBarSimulatorView& view() { return view_; }
    const KVXMenuBarSimulatorView& view() const { return view_; }

    // The layout strip a palette adds its selected cell to from the keyboard.
    void setPartnerStrip(MenuBarSimulatorWidget* partner) { partner_ = partner; }
    MenuBarSimulatorWidget* partnerStrip() const { return partner_; }

    // The cell the keyboard acts on, while the strip has cells.
    std::optional<std::size_t> selectedIndex() const;

    // Replaces the accessible name and description the widget gives itself
    // by its kind ("Available cells" for a palette, "Cells shown in the
    // panel" for a layout strip).
    void setAccessibleTexts(const QString& name, const QString& description);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void viewNeedsDisplay();
    void updateAccessibleTexts();
    // The widget's point (top-left origin) in the view's coordinates.
    KVXPoint viewPoint(const QPointF& point) const;
    // The drag of the cell pressed at `pressPosition`; runs until it ends.
    void startDrag(QPoint pressPosition);
    void showDisappearingEffect(const QPixmap& pixmap, QPoint globalPosition) const;
    KVXMenuBarSimulatorView::DraggingInfo draggingInfo(const QDropEvent& event) const;
    // Answers a hover with the view's proposed operation.
    void answerHover(QDropEvent& event, KVXMenuBarSimulatorView::DragOperationMask operations);
    bool handleKey(const QKeyEvent& event);
    void select(std::size_t index);

    KVXMenuBarSimulatorView view_;
    QPointer<MenuBarSimulatorWidget> partner_;
    std::optional<QPoint> pressPosition_;
    std::size_t selected_ = 0;
    bool accessibleTextsGiven_ = false;
    // The size the layout last had from sizeHint().
    QSize laidOutHint_;
};

}  // namespace vantrel
