#include "platform/qt/statusbar/StripWindowStatusItem.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "platform/qt/menus/QtMenu.h"
#include "platform/qt/statusbar/MenuPlacement.h"
#include "platform/qt/statusbar/StripWindowStatusBar.h"

namespace vantrel {

StripWindowStatusItem::StripWindowStatusItem(StripWindowStatusBar& bar) : bar_(&bar) {}

StripWindowStatusItem::~StripWindowStatusItem() {
    cancelMenuTracking();
    QObject::disconnect(menuClosing_);
    QObject::disconnect(menuDestroyed_);
    if (bar_) bar_->removeItem(this);
}

void StripWindowStatusItem::detachFromBar() {
    cancelMenuTracking();
    bar_ = nullptr;
}

void StripWindowStatusItem::contentChanged() {
    imageValid_ = false;
    if (bar_) bar_->itemChanged();
}

const QImage& StripWindowStatusItem::image(double devicePixelRatio) {
    if (!imageValid_ || imageRatio_ != devicePixelRatio) {
        image_ = bar_ ? render(bar_->thickness(), devicePixelRatio) : QImage();
        imageRatio_ = devicePixelRatio;
        imageValid_ = true;
    }
    return image_;
}

void StripWindowStatusItem::setMenu(std::shared_ptr<KVXMenu> menu) {
    if (menu != this->menu()) cancelMenuTracking();
    QtStatusItem::setMenu(std::move(menu));
}

void StripWindowStatusItem::popUpMenu() {
    QMenu* menu = qtMenu();
    if (!bar_ || !menu || menu->isVisible()) return;
    // As the agent expects: the content hears of the opening first (it
    // highlights itself and brings the rows up to date), the menu after.
    if (content()) content()->menuWillOpen();
    // The content may have let go of the menu meanwhile: then nothing opens.
    menu = qtMenu();
    if (!menu || menu->isVisible()) {
        if (content()) content()->menuDidClose();
        return;
    }
    if (QtMenu* rows = QtMenu::forMenu(this->menu())) rows->rebuildIfNeeded();
    // Below (or above) the strip in the window; a strip not on screen yet
    // opens its menu centred under the panel, never at the pointer.
    const auto frame = bar_->screenRectOfItem(*this);
    const QPoint at = frame ? StripWindowPlacement::menuTopLeft(*frame, menu->sizeHint(), bar_->availableGeometry())
                            : MenuPlacement::fallback(menu->sizeHint(), MenuPlacement::currentScreens());
    QObject::disconnect(menuClosing_);
    QObject::disconnect(menuDestroyed_);
    menuClosing_ = connect(menu, &QMenu::aboutToHide, this, &StripWindowStatusItem::menuClosed);
    // A menu destroyed while open (its KVXMenu went) closes too.
    menuDestroyed_ = connect(menu, &QObject::destroyed, this, &StripWindowStatusItem::menuClosed);
    openMenu_ = menu;
    menuOpen_ = true;
    menu->popup(at);
    bar_->itemChanged();
}

void StripWindowStatusItem::menuClosed() {
    QObject::disconnect(menuClosing_);
    QObject::disconnect(menuDestroyed_);
    if (!menuOpen_) return;
    menuOpen_ = false;
    openMenu_ = nullptr;
    if (content()) content()->menuDidClose();
    if (bar_) bar_->itemChanged();
}

void StripWindowStatusItem::cancelMenuTracking() {
    if (!menuOpen_) return;
    if (openMenu_ && openMenu_->isVisible()) openMenu_->hide();
    // Hiding reports the closing; a menu that was not shown any more has not.
    menuClosed();
}

std::optional<KVXRect> StripWindowStatusItem::screenFrame() const {
    if (!bar_) return std::nullopt;
    const auto frame = bar_->screenRectOfItem(*this);
    if (!frame) return std::nullopt;
    return KVXRect(frame->x(), frame->y(), frame->width(), frame->height());
}

}  // namespace vantrel
