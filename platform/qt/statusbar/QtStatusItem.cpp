/*
 * Draws and keeps the state shared by every backend's status item. Each setter that changes what
 * the item shows ends in contentChanged, which subclasses override to redraw or republish. render
 * turns the item into an image at the bar's thickness, from its content if set, else from its
 * title.
 */
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/statusbar/QtStatusItem.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXColor.h"
#include "platform/qt/drawing/QtStripRenderer.h"
#include "platform/qt/menus/QtMenu.h"
#include "platform/qt/statusbar/StripColors.h"

namespace vantrel {

void QtStatusItem::setLength(double length) {
    // Setting the same length again causes no redraw.
    if (length == length_) return;
    length_ = length;
    contentChanged();
}

// No equality check: setting the same content still calls contentChanged, so a caller can use it
// to force a redraw.
void QtStatusItem::setContent(KVXStatusItemContent* content) {
    content_ = content;
    contentChanged();
}

void QtStatusItem::setTitle(const std::string& title) {
    KVXStatusItem::setTitle(title);
    contentChanged();
}

void QtStatusItem::setVisible(bool visible) {
    // reportVisibility runs only on a real change, so repeated calls with the same value stay
    // silent.
    if (visible == visible_) return;
    visible_ = visible;
    reportVisibility(visible);
}

void QtStatusItem::drawStatusBarBackground(KVXCanvas& canvas, const KVXRect& rect, bool highlighted) {
    // The panel draws its own background behind the item's image; while the
    // menu is open the item is marked with the selection colour, on which the
    // highlighted cells draw in the highlighted menu-text colour.
    if (highlighted) canvas.fill(KVXBezierPath::rect(rect), KVXColor::systemColor(KVXSystemColor::ControlAccent));
}

QMenu* QtStatusItem::qtMenu() const {
    // Yields null both when the item has no menu and when forMenu finds no QtMenu behind it.
    QtMenu* menu = QtMenu::forMenu(menu_);
    return menu ? menu->qMenu() : nullptr;
}

QImage QtStatusItem::render(double thickness, double devicePixelRatio) const {
    if (content_)
        return renderStripImage(*content_, length_, thickness, devicePixelRatio, StripColors::shared().scheme());
    // Without content the item draws its title centred on an image of its own length; an unusable
    // size yields a null image, returned as is.
    QImage image = makeImageOfSize(length_, thickness, devicePixelRatio);
    if (image.isNull()) return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!title().empty()) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // The text is 70% of the thickness, but never below 8 pixels: at 22 it is 15, at 10 it is
        // 8.
        font.setPixelSize(std::max(8, static_cast<int>(thickness * 0.7)));
        painter.setFont(font);
        painter.setPen(StripColors::shared().text());
        painter.drawText(QRectF(0, 0, length_, thickness), Qt::AlignCenter, QString::fromStdString(title()));
    }
    return image;
}

}  // namespace vantrel
