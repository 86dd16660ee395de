/*
 * Turns an open QMenu into a series of PNG files for hosts that draw the menu themselves, and
 * feeds their pointer back into it. follow() resets the state for a new menu, starts a repeating
 * timer and queues a first draw. drawNow() grabs the menu's pixels and writes a new
 * generation-numbered file only when they differ from the last written image, then rotates the
 * older names through the folder and emits imageChanged. pointer() turns image pixels back into
 * widget points, sends synthetic mouse or leave events and redraws at once. The files go when
 * another menu is followed and on destruction.
 */
#include "platform/qt/statusbar/HostDrawnMenu.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include "foundation/KVXLog.h"
#include "platform/qt/drawing/StoredPngEncoder.h"
#include "platform/qt/statusbar/TrayIconFolder.h"

namespace vantrel {

namespace {

// How often the open menu is looked at for changed pixels: rows change with
// the sampling timer (a second or more), a hover or key at once.
constexpr int kLookMilliseconds = 250;

}  // namespace

HostDrawnMenu::HostDrawnMenu(std::shared_ptr<TrayIconFolder> folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
    // The timer drives drawNow for as long as a menu is followed; follow() stops it when the menu
    // changes and starts it again only for a non-null menu.
    look_.setInterval(kLookMilliseconds);
    connect(&look_, &QTimer::timeout, this, &HostDrawnMenu::drawNow);
}

HostDrawnMenu::~HostDrawnMenu() { removeFiles(); }

// The generation is zero-padded to ten digits so that names of one topic sort in generation order,
// e.g. topic "clock" and generation 7 give menu-clock-0000000007.png.
QString HostDrawnMenu::fileName(const QString& topic, quint64 generation) {
    return QStringLiteral("menu-%1-%2.png").arg(topic).arg(generation, 10, 10, QLatin1Char('0'));
}

void HostDrawnMenu::follow(QMenu* menu, const QString& topic) {
    // Following the same menu under the same topic changes nothing: the timer, the files and the
    // press state are kept.
    if (menu == menu_ && topic == topic_) return;
    // Whether an image was announced for the old menu, so a close announces an empty path only to
    // hosts that saw an image.
    const bool wasShowing = !file_.isEmpty();
    const QString closed = topic_;
    look_.stop();
    removeFiles();
    // Clearing the last image makes the first grab of the new menu always differ, so it is written
    // even when its pixels match the old menu's.
    shown_ = QImage();
    // A press held on the old menu must not turn the new menu's moves into drags.
    pressed_ = false;
    menu_ = menu;
    topic_ = menu ? topic : QString();
    // The close is announced under the old topic with an empty path, zero size and scale 1.
    if (wasShowing && !menu) emit imageChanged(closed, QString(), 0, 0, 1);
    if (!menu) return;
    look_.start();
    // Drawn once the menu has laid itself out, on the next turn.
    QTimer::singleShot(0, this, &HostDrawnMenu::drawNow);
}

void HostDrawnMenu::drawNow() {
    // menu_ is a QPointer, so a deleted menu reads as null here; a hidden menu or no folder writes
    // nothing.
    if (!menu_ || !menu_->isVisible() || !folder_) return;
    // The grab is at the widget's device pixel ratio; converting to one format keeps the
    // comparison with shown_ meaningful.
    const QImage image = menu_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Unchanged pixels write no file and emit nothing, which keeps the 250 ms polling quiet for
    // hosts.
    if (image.isNull() || image == shown_) return;
    // The generation is raised before the write, so even a failed write uses up a number and every
    // attempt gets a new name.
    const QString name = fileName(topic_, ++generation_);
    QString error;
    const QString path = folder_->writeFile(name, encodeStoredPng(image), &error);
    // A failed write is logged only the first time for this object; shown_ stays as it was, so the
    // next poll tries again.
    if (path.isEmpty()) {
        if (!writeFailureLogged_)
            KVXLog::write(fmt::format("HostDrawnMenu: cannot write the menu image {}/{}: {}.\n",
                                      folder_->path().toStdString(), name.toStdString(), error.toStdString()));
        writeFailureLogged_ = true;
        return;
    }
    shown_ = image;
    // The previous file is kept until the next image, for a host still reading it.
    folder_->rotate(file_, previousFile_, name);
    emit imageChanged(topic_, path, image.width(), image.height(), image.devicePixelRatio());
}

bool HostDrawnMenu::pointer(QPoint at, MenuPointerKind kind) {
    if (!menu_ || !menu_->isVisible()) return false;
    // Host points are in image pixels, which are device pixels: with a ratio of 2, (40, 30)
    // becomes the menu point (20, 15). Before any image, the menu's own ratio is used.
    const double scale = shown_.isNull() ? menu_->devicePixelRatio() : shown_.devicePixelRatio();
    const QPoint point(qRound(at.x() / scale), qRound(at.y() / scale));
    if (kind == MenuPointerKind::Leave) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(menu_, &leave);
        pressed_ = false;
    } else {
        // Rows drawn by widgets of their own get the event themselves.
        QWidget* target = menu_->childAt(point);
        // Points not over a child widget go to the menu itself.
        if (!target) target = menu_;
        const QPointF local = target->mapFrom(menu_.data(), QPointF(point));
        const QPointF global = menu_->mapToGlobal(QPointF(point));
        QEvent::Type type = QEvent::MouseMove;
        Qt::MouseButton button = Qt::NoButton;
        if (kind == MenuPointerKind::Press) {
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            pressed_ = true;
        } else if (kind == MenuPointerKind::Release) {
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            pressed_ = false;
        }
        // Buttons held after the event: left after a press and during the moves that follow, none
        // after a release or a leave, so moves while pressed reach the menu as drags.
        const Qt::MouseButtons buttons = pressed_ ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    // A release may have chosen a row and closed the menu.
    drawNow();
    // True whenever a visible menu is followed, whether or not the event did anything.
    return true;
}

void HostDrawnMenu::removeFiles() {
    if (folder_) folder_->removeRotated(file_, previousFile_);
}

}  // namespace vantrel
