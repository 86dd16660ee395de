/*
 * Lays status items side by side on an imaginary bar and paints them into one image. Each item
 * adds itself to the bar's list when constructed and removes itself when destroyed, so list order
 * is creation order. An item's frame comes from the summed lengths of the items before it, and
 * snapshot() paints each item's own render at that offset. Opening or closing a menu only flips a
 * flag and notifies the content and the menu.
 */
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "menubar/KVXMenu.h"

namespace vantrel {

// The item keeps a reference to the bar and touches its list in its destructor, so the bar must
// outlive each item.
OffscreenStatusItem::OffscreenStatusItem(OffscreenStatusBar& bar) : bar_(bar) { bar_.items_.push_back(this); }

OffscreenStatusItem::~OffscreenStatusItem() {
    // An open menu is closed before the item leaves the list, so the menu and the content still
    // hear of the closing.
    cancelMenuTracking();
    bar_.items_.erase(std::remove(bar_.items_.begin(), bar_.items_.end(), this), bar_.items_.end());
}

void OffscreenStatusItem::popUpMenu() {
    // Without a menu, or with one already open, nothing is sent: the flag keeps menuWillOpen from
    // arriving twice.
    if (!menu() || menuOpen_) return;
    menuOpen_ = true;
    // As with a Qt menu: the content hears of the opening before the menu
    // shows, and of the closing after the menu has reported it.
    if (content()) content()->menuWillOpen();
    if (menu()) menu()->menuWillOpen();
}

void OffscreenStatusItem::cancelMenuTracking() {
    if (!menuOpen_) return;
    menuOpen_ = false;
    if (menu()) menu()->menuDidClose();
    if (content()) content()->menuDidClose();
}

std::optional<KVXRect> OffscreenStatusItem::screenFrame() const {
    // The item's left edge from the items before it, at y 0 and the bar's full thickness.
    return KVXRect(bar_.offsetOfItem(*this), 0, length(), bar_.thickness());
}

std::unique_ptr<KVXStatusItem> OffscreenStatusBar::statusItemWithVariableLength() {
    return std::make_unique<OffscreenStatusItem>(*this);
}

// Sums the lengths of the items before this one; an item not on the bar gets the total length of
// all items.
double OffscreenStatusBar::offsetOfItem(const OffscreenStatusItem& item) const {
    double offset = 0;
    for (const auto* i : items_) {
        if (i == &item) break;
        offset += i->length();
    }
    return offset;
}

QImage OffscreenStatusBar::snapshot(double devicePixelRatio) const {
    // A ratio of zero or below is taken as 1.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    double width = 0;
    for (const auto* item : items_) width += item->length();
    // At least one point wide, so an empty bar still yields an image.
    width = std::max(width, 1.0);
    QImage image = makeImageOfSize(width, thickness_, ratio);
    if (image.isNull()) return {};
    QPainter painter(&image);
    double x = 0;
    for (const auto* item : items_) {
        // Items of zero length are not rendered but still take part in the running offset.
        if (item->length() > 0) {
            QImage strip = item->render(thickness_, ratio);
            if (!strip.isNull()) painter.drawImage(QPointF(x, 0), strip);
        }
        x += item->length();
    }
    return image;
}

}  // namespace vantrel
