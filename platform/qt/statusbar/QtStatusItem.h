#pragma once

// What the status items of every backend share: length, content, menu,
// title and name, and drawing into an image.

#include <QImage>

class QMenu;
#include <memory>
#include <string>

#include "menubar/KVXStatusBar.h"

namespace vantrel {

class QtStatusItem : public KVXStatusItem {
public:
    double length() const override { return length_; }
    void setLength(double length) override;
    void setContent(KVXStatusItemContent* content) override;
    KVXStatusItemContent* content() const override { return content_; }
    void setNeedsDisplay() override { contentChanged(); }
    void drawStatusBarBackground(KVXCanvas& canvas, const KVXRect& rect, bool highlighted) override;
    void setMenu(std::shared_ptr<KVXMenu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<KVXMenu> menu() const override { return menu_; }
    void setTitle(const std::string& title) override;
    void setAutosaveName(const std::string& name) override { autosaveName_ = name; }
    std::string autosaveName() const override { return autosaveName_; }
    void setRemovalAllowed(bool allowed) override { removalAllowed_ = allowed; }
    bool isVisible() const override { return visible_; }

    // The item drawn at the bar's thickness in the strip colours
    // (StripColors): its content, or else its title (a null image for an
    // unusable size).
    QImage render(double thickness, double devicePixelRatio) const;

    // The Qt menu behind the item's menu, if it has one.
    QMenu* qtMenu() const;

protected:
    // Called whenever what the item shows may have changed.
    virtual void contentChanged() {}
    bool removalAllowed() const { return removalAllowed_; }
    void setVisible(bool visible);

private:
    double length_ = 0;
    KVXStatusItemContent* content_ = nullptr;
    std::shared_ptr<KVXMenu> menu_;
    std::string autosaveName_;
    bool removalAllowed_ = false;
    bool visible_ = true;
};

}  // namespace vantrel
