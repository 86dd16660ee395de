/*
 * Relays the toolkit's paint, mouse, drag-and-drop, tool-tip and keyboard events to the
 * KVXMenuBarSimulatorView it owns, converting widget points to the view's bottom-left coordinates
 * on the way. A left press on a cell selects it and remembers the point; once the pointer has
 * moved the drag distance, startDrag asks the view for the dragged item, runs a QDrag whose data
 * is produced only when a receiver requests it, and reports the outcome back to the view. Each
 * hover and drop builds a fresh DraggingInfo and answers with what the view proposes or performs.
 * The view's display handler keeps the widget's fixed size, the view's frame and the accessible
 * texts in step with the strip's content.
 */
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "menubar/KVXMenuBarCell.h"
#include "platform/qt/drawing/QPainterCanvas.h"
#include "platform/qt/drawing/QtStripRenderer.h"

namespace vantrel {

namespace {

using View = KVXMenuBarSimulatorView;

// How long the picture of a cell dragged out of its strip takes to fade.
constexpr int kDisappearingEffectMilliseconds = 300;
// The width of the frame around the cell the keyboard acts on.
constexpr qreal kFocusFrameWidth = 2;

// The length is passed explicitly, so the view's constant needs no terminating null.
QString cellType() {
    return QString::fromLatin1(View::kCellPasteboardType.data(),
                               static_cast<qsizetype>(View::kCellPasteboardType.size()));
}

// Rounds a length up to whole points, so a partly covered pixel still counts: 12.2 gives 13. NaN,
// infinities, zero and negative lengths all give 0.
int points(double length) { return std::isfinite(length) && length > 0 ? static_cast<int>(std::ceil(length)) : 0; }

// The one type a dragged cell offers; its data, the cell's description as a
// property list, is made by the source strip only when a receiver asks.
class MenuBarCellMimeData : public QMimeData {
public:
    // A QPointer, so data requested after the source strip is deleted comes back as an empty
    // QVariant instead of touching a dead widget.
    explicit MenuBarCellMimeData(MenuBarSimulatorWidget* source) : source_(source) {}

    QStringList formats() const override { return {cellType()}; }
    bool hasFormat(const QString& type) const override { return type == cellType(); }

protected:
    // Only the cell type is served; any other type, or a view that returns no data, yields an
    // empty QVariant, which a receiver reads as no data.
    QVariant retrieveData(const QString& type, QMetaType /*preferred*/) const override {
        if (!source_ || type != cellType()) return {};
        const std::optional<std::string> data = source_->view().pasteboardItemProvideDataForType(type.toStdString());
        if (!data) return {};
        return QByteArray::fromStdString(*data);
    }

private:
    QPointer<MenuBarSimulatorWidget> source_;
};

// Only the copy and move bits are carried over; a mask with both gives CopyAction | MoveAction,
// and any other bits are dropped.
Qt::DropActions toQtActions(View::DragOperationMask operations) {
    Qt::DropActions actions;
    if (operations & View::DragOperationCopy) actions |= Qt::CopyAction;
    if (operations & View::DragOperationMove) actions |= Qt::MoveAction;
    return actions;
}

// The inverse mapping: link and other toolkit actions have no counterpart and leave the mask at
// DragOperationNone.
View::DragOperationMask fromQtActions(Qt::DropActions actions) {
    View::DragOperationMask operations = View::DragOperationNone;
    if (actions & Qt::CopyAction) operations |= View::DragOperationCopy;
    if (actions & Qt::MoveAction) operations |= View::DragOperationMove;
    return operations;
}

// What a finished drag did, as the source strip understands it: a target
// that took the cell over (TargetMoveAction) moved it too.
View::DragOperation endingOperation(Qt::DropAction result) {
    if (result == Qt::CopyAction) return View::DragOperationCopy;
    if (result == Qt::MoveAction || result == Qt::TargetMoveAction) return View::DragOperationMove;
    // IgnoreAction, and any result not matched above, tells the view the drag did nothing.
    return View::DragOperationNone;
}

}  // namespace

MenuBarSimulatorWidget::MenuBarSimulatorWidget(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The view is a member: it never calls the handler after the widget is gone.
    view_.setDisplayHandler([this] { viewNeedsDisplay(); });
    // The view starts at the minimum width and the panel's thickness, so an empty strip already
    // has a frame that can take drops.
    view_.setFrame(KVXRect(0, 0, kMinimumWidth, KVXMenuBarCell::statusBarThickness()));
    // laidOutHint_ lets viewNeedsDisplay resize the widget only when the hint actually changes.
    laidOutHint_ = sizeHint();
    setFixedSize(laidOutHint_);
    updateAccessibleTexts();
}

// Clearing the handler first means nothing the view does while it is destroyed can call back into
// the half-destroyed widget.
MenuBarSimulatorWidget::~MenuBarSimulatorWidget() { view_.setDisplayHandler({}); }

QSize MenuBarSimulatorWidget::sizeHint() const {
    // The width is the strip's content rounded up but never below kMinimumWidth; the height is the
    // panel's thickness rounded up.
    return QSize(std::max(points(view_.totalWidth()), kMinimumWidth), points(KVXMenuBarCell::statusBarThickness()));
}

// The stored selection is clamped here rather than when cells go away: with selected_ at 5 and
// three cells this returns 2, and an empty strip gives no selection.
std::optional<std::size_t> MenuBarSimulatorWidget::selectedIndex() const {
    const std::size_t count = view_.countOfMenuBarCells();
    if (count == 0) return std::nullopt;
    return std::min(selected_, count - 1);
}

void MenuBarSimulatorWidget::setAccessibleTexts(const QString& name, const QString& description) {
    // Set before the texts, so the later updateAccessibleTexts calls leave the caller's texts
    // alone.
    accessibleTextsGiven_ = true;
    setAccessibleName(name);
    setAccessibleDescription(description);
}

void MenuBarSimulatorWidget::updateAccessibleTexts() {
    if (accessibleTextsGiven_) return;
    const bool palette = view_.isItemSource();
    const QString name = palette ? QStringLiteral("Available cells") : QStringLiteral("Cells shown in the panel");
    const QString description =
        palette ? QStringLiteral("Drag a cell into the strip of the panel, or select it and press Return to add it.")
                : QStringLiteral(
                      "Drag cells to arrange them, or out of the strip to remove them. Ctrl+Left and "
                      "Ctrl+Right move the selected cell, Delete removes it.");
    // Runs on every redraw request, so each text is written only when it differs.
    if (accessibleName() != name) setAccessibleName(name);
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

void MenuBarSimulatorWidget::viewNeedsDisplay() {
    // The hint changes when cells are added or removed; only then is the fixed size set again.
    if (const QSize hint = sizeHint(); hint != laidOutHint_) {
        laidOutHint_ = hint;
        setFixedSize(hint);
        // A hidden widget hears of its new size only when shown.
        view_.setFrame(KVXRect(0, 0, hint.width(), hint.height()));
    }
    updateAccessibleTexts();
    update();
}

void MenuBarSimulatorWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the view's frame equal to the widget's actual size, which the layout may set at any
    // time.
    view_.setFrame(KVXRect(0, 0, width(), height()));
}

KVXPoint MenuBarSimulatorWidget::viewPoint(const QPointF& point) const {
    // The view's origin is bottom-left; a widget point names the pixel whose
    // centre lies half a point further in.
    return {point.x(), height() - point.y() - 0.5};
}

void MenuBarSimulatorWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    {
        // The canvas is given the height to flip coordinates, and it lives in its own scope so it
        // is finished before the focus frame is drawn with the same painter.
        QPainterCanvas canvas(painter, height());
        view_.drawRect(canvas, view_.bounds());
    }
    if (!hasFocus()) return;
    QRectF frame = rect();
    // With a selected cell the frame outlines that cell's column; in an empty strip it outlines
    // the whole widget.
    if (const std::optional<std::size_t> selected = selectedIndex()) {
        const KVXMenuBarCell* cell = view_.menuBarCellAtIndex(*selected);
        frame = QRectF(cell->offset(), 0, cell->width(), height());
    }
    // Half the pen width is inset, so the 2-point stroke falls entirely inside the frame rather
    // than being clipped at the edges.
    const qreal inset = kFocusFrameWidth / 2;
    painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(inset, inset, -inset, -inset));
}

bool MenuBarSimulatorWidget::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const KVXPoint point = viewPoint(help->pos());
    // The first tool-tip rectangle containing the point decides; a rectangle with no text or empty
    // text ends the search and hides any tip.
    for (const auto& tip : view_.toolTipRects()) {
        if (!tip.rect.contains(point)) continue;
        const std::optional<std::string> text = view_.viewStringForToolTipPointUserData(tip.tag);
        if (text && !text->empty()) {
            // The area is the cell's column, so the toolkit hides the tip once the pointer leaves
            // that cell.
            const QRect area(static_cast<int>(std::floor(tip.rect.minX())), 0, points(tip.rect.width()), height());
            QToolTip::showText(help->globalPos(), QString::fromStdString(*text), this, area);
            return true;
        }
        break;
    }
    QToolTip::hideText();
    // Ignored but reported as handled, so no other tool tip is shown for this point.
    event->ignore();
    return true;
}

void MenuBarSimulatorWidget::mousePressEvent(QMouseEvent* event) {
    // Only a left press on a cell is taken; other buttons and presses on empty space fall through
    // to QWidget.
    const KVXMenuBarCell* cell =
        event->button() == Qt::LeftButton ? view_.cellAtPoint(viewPoint(event->position())) : nullptr;
    if (!cell) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressPosition_ = event->position().toPoint();
    select(static_cast<std::size_t>(view_.indexOfCell(cell)));
    event->accept();
}

void MenuBarSimulatorWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPosition_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Movement shorter than the platform's drag distance, measured as Manhattan length, is treated
    // as part of a click.
    if ((event->position().toPoint() - *pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    const QPoint press = *pressPosition_;
    // Cleared before the drag starts, so moves delivered during or after the drag's nested loop
    // cannot start a second one.
    pressPosition_.reset();
    startDrag(press);
}

void MenuBarSimulatorWidget::mouseReleaseEvent(QMouseEvent* event) {
    pressPosition_.reset();
    QWidget::mouseReleaseEvent(event);
}

void MenuBarSimulatorWidget::startDrag(QPoint pressPosition) {
    // The view decides whether the press point holds a draggable cell; without one, no drag
    // begins.
    const std::optional<View::DraggingItem> item = view_.mouseDown(viewPoint(pressPosition));
    if (!item) return;
    // Rendered at the screen's pixel ratio so the drag picture is sharp on high-density displays.
    const QPixmap pixmap = QPixmap::fromImage(renderCellImage(item->image, devicePixelRatioF()));
    // The cell's top-left corner in the widget: the hot spot is where the
    // pointer grabbed it.
    const QPoint cellTopLeft(static_cast<int>(std::floor(item->frame.minX())),
                             static_cast<int>(std::floor(height() - item->frame.maxY())));
    auto* drag = new QDrag(this);  // deleted by Qt once the drag is over
    drag->setMimeData(new MenuBarCellMimeData(this));
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        drag->setHotSpot(pressPosition - cellTopLeft);
    }
    // The allowed actions are the view's mask for a drag that stays within this program.
    const Qt::DropActions actions = toQtActions(View::draggingSessionSourceOperationMaskForDraggingContext(true));
    const QPointer<MenuBarSimulatorWidget> self(this);
    // A palette offers copying by default and a layout strip offers moving; exec runs a nested
    // event loop until the drop or cancel.
    const Qt::DropAction result = drag->exec(actions, view_.isItemSource() ? Qt::CopyAction : Qt::MoveAction);
    // The nested event loop of the drag may have closed the page.
    if (!self) return;
    // The pointer's final position is read after exec, because the drag does not report where it
    // ended.
    const QPoint globalEnd = QCursor::pos();
    // When the view returns true for this end point and operation, the cell's picture fades out at
    // the pointer.
    if (view_.draggingSessionEndedAtPointOperation(viewPoint(mapFromGlobal(globalEnd)), endingOperation(result))) {
        showDisappearingEffect(pixmap, globalEnd);
    }
}

void MenuBarSimulatorWidget::showDisappearingEffect(const QPixmap& pixmap, QPoint globalPosition) const {
    if (pixmap.isNull()) return;
    // A frameless tool-tip window that ignores input and is not activated, so it never takes the
    // focus or the pointer from what lies under it.
    auto* picture = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    picture->setAttribute(Qt::WA_DeleteOnClose);
    picture->setAttribute(Qt::WA_ShowWithoutActivating);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    picture->setPixmap(pixmap);
    picture->adjustSize();
    // Centred on the pointer: a 40 by 20 picture is placed 20 points left of and 10 points above
    // it.
    picture->move(globalPosition - QPoint(picture->width() / 2, picture->height() / 2));
    picture->show();
    auto* fade = new QPropertyAnimation(picture, "windowOpacity", picture);
    fade->setDuration(kDisappearingEffectMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Closing on finish deletes the label through WA_DeleteOnClose, and the animation, a child of
    // the label, goes with it.
    QObject::connect(fade, &QPropertyAnimation::finished, picture, &QWidget::close);
    fade->start();
}

View::DraggingInfo MenuBarSimulatorWidget::draggingInfo(const QDropEvent& event) const {
    View::DraggingInfo info;
    // Only strips of this program are sources the view knows.
    if (auto* source = qobject_cast<MenuBarSimulatorWidget*>(event.source())) info.source = &source->view();
    // Without the cell type the pasteboard data stays empty, which the view can use to refuse the
    // drag.
    if (event.mimeData() && event.mimeData()->hasFormat(cellType())) {
        // Hovering needs only to know the type is there; the data is read at the drop.
        info.pasteboardData =
            event.type() == QEvent::Drop ? event.mimeData()->data(cellType()).toStdString() : std::string();
    }
    // What the source offers, so the view can pick only an operation the source allows.
    info.sourceOperationMask = fromQtActions(event.possibleActions());
    info.location = viewPoint(event.position());
    return info;
}

void MenuBarSimulatorWidget::answerHover(QDropEvent& event, View::DragOperationMask operations) {
    // Move wins when both are offered: a mask with copy and move gives MoveAction; a mask with
    // neither refuses the hover.
    const Qt::DropAction action = (operations & View::DragOperationMove)   ? Qt::MoveAction
                                  : (operations & View::DragOperationCopy) ? Qt::CopyAction
                                                                           : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    event.setDropAction(action);
    event.accept();
}

void MenuBarSimulatorWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Each enter and move builds its DraggingInfo anew, so the location and offered actions are
    // always current.
    answerHover(*event, view_.draggingEntered(draggingInfo(*event)));
}

void MenuBarSimulatorWidget::dragMoveEvent(QDragMoveEvent* event) {
    answerHover(*event, view_.draggingUpdated(draggingInfo(*event)));
}

void MenuBarSimulatorWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    // Lets the view drop whatever it showed for the hover.
    view_.draggingExited();
    event->accept();
}

void MenuBarSimulatorWidget::dropEvent(QDropEvent* event) {
    const View::DraggingInfo info = draggingInfo(*event);
    if (!view_.performDragOperation(info)) {
        event->ignore();
        return;
    }
    // A drop onto the strip the cell came from is a rearrangement and reports Move; a drop from
    // any other source reports Copy.
    event->setDropAction(info.source == &view_ ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

void MenuBarSimulatorWidget::select(std::size_t index) {
    // Stored unclamped; selectedIndex clamps it on reading. The repaint moves the focus frame.
    selected_ = index;
    update();
}

// Returns true when the key was consumed; false hands it to QWidget, which keeps focus navigation
// and similar keys working.
bool MenuBarSimulatorWidget::handleKey(const QKeyEvent& event) {
    const std::optional<std::size_t> selected = selectedIndex();
    if (!selected) return false;
    const std::size_t i = *selected;
    // Safe from underflow: a selection exists only when there is at least one cell.
    const std::size_t last = view_.countOfMenuBarCells() - 1;
    const bool control = event.modifiers() & Qt::ControlModifier;
    const bool layout = !view_.isItemSource();
    switch (event.key()) {
        case Qt::Key_Left:
            if (!control) {
                // Plain arrows only move the selection and stop at either end; a palette refuses
                // Ctrl+arrows so they reach QWidget.
                select(i > 0 ? i - 1 : 0);
            } else if (!layout) {
                return false;
            } else if (i > 0 && view_.moveCellAtIndexToMarker(i, i - 1)) {
                select(i - 1);
            }
            return true;
        case Qt::Key_Right:
            if (!control) {
                select(std::min(i + 1, last));
            } else if (!layout) {
                return false;
            } else if (i < last && view_.moveCellAtIndexToMarker(i, i + 2)) {
                select(i + 1);
            }
            return true;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            // Removal applies to layout strips only; a palette's cells stay.
            if (!layout) return false;
            view_.removeCellByUser(i);
            select(i);  // the next cell, or the new last one
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Only a palette with a partner strip adds cells; in a layout strip these keys go back
            // to QWidget.
            if (layout || !partner_) return false;
            partner_->view().copyCellFromView(view_, i);
            return true;
        default:
            return false;
    }
}

void MenuBarSimulatorWidget::keyPressEvent(QKeyEvent* event) {
    if (handleKey(*event)) {
        event->accept();
        return;
    }
    // Unhandled keys go to QWidget, which passes them on to the parent.
    QWidget::keyPressEvent(event);
}

void MenuBarSimulatorWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the focus frame appears.
    update();
}

void MenuBarSimulatorWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Repaints so the focus frame disappears.
    update();
}

}  // namespace vantrel
