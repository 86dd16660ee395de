#pragma once

// A status bar drawn into images: for machines without a panel or display,
// for the snapshot option and for tests. Items sit side by side in creation
// order; an open menu is only recorded.

#include <QImage>
#include <memory>
#include <vector>

#include "platform/qt/statusbar/QtStatusItem.h"

namespace vantrel {

class OffscreenStatusBar;

class OffscreenStatusItem : public QtStatusItem {
public:
    explicit OffscreenStatusItem(OffscreenStatusBar& bar);
    ~OffscreenStatusItem() override;

    void popUpMenu() override;
    void cancelMenuTracking() override;
    std::optional<KVXRect> screenFrame() const override;
    bool isMenuOpen() const { return menuOpen_; }

private:
    OffscreenStatusBar& bar_;
    bool menuOpen_ = false;
};

class OffscreenStatusBar : public KVXStatusBar {
public:
    explicit OffscreenStatusBar(double thickness = 22.0) : thickness_(thickness) {}

    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override;
    double thickness() const override { return thickness_; }

    // Every item, side by side, at the bar's thickness; a transparent image
    // one point wide when the bar is empty.
    QImage snapshot(double devicePixelRatio) const;
    const std::vector<OffscreenStatusItem*>& items() const { return items_; }
    // The left edge of the item on the bar.
    double offsetOfItem(const OffscreenStatusItem& item) const;

private:
    friend class OffscreenStatusItem;
    double thickness_;
    std::vector<OffscreenStatusItem*> items_;
};

}  // namespace vantrel
