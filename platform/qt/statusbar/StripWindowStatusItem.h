#pragma once

// One status item of the strip window (see StripWindowStatusBar.h): a strip
// laid out in the bar's window, drawn from an image made again only after a
// change, with its menu opening next to it.

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "platform/qt/statusbar/QtStatusItem.h"

class QMenu;

namespace vantrel {

class StripWindowStatusBar;

class StripWindowStatusItem : public QObject, public QtStatusItem {
    Q_OBJECT

public:
    explicit StripWindowStatusItem(StripWindowStatusBar& bar);
    ~StripWindowStatusItem() override;

    void setMenu(std::shared_ptr<KVXMenu> menu) override;
    // Opens the menu below the item (above it in the lower half of the
    // screen); at the pointer while the item is not shown.
    void popUpMenu() override;
    void cancelMenuTracking() override;
    // The item's rectangle in screen coordinates while the window shows it.
    std::optional<KVXRect> screenFrame() const override;

    bool isMenuOpen() const { return menuOpen_; }
    // The strip at the bar's thickness and the ratio, drawn again only after
    // a change of the item or of the ratio.
    const QImage& image(double devicePixelRatio);
    // The next image() draws the strip again (the strip colours changed).
    void invalidateImage() { imageValid_ = false; }

private:
    friend class StripWindowStatusBar;
    // The bar is going: the item stays, shown nowhere, its menu closed.
    void detachFromBar();
    void contentChanged() override;
    void menuClosed();

    StripWindowStatusBar* bar_;
    QImage image_;
    double imageRatio_ = 0;
    bool imageValid_ = false;
    bool menuOpen_ = false;
    QPointer<QMenu> openMenu_;
    QMetaObject::Connection menuClosing_;
    QMetaObject::Connection menuDestroyed_;
};

}  // namespace vantrel
