#pragma once

// A status bar that keeps its items in memory, and items that record what is
// asked of them. An item's menu "opens" when popped up and "closes" when
// tracking is cancelled, calling the content's callbacks as a real menu does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menubar/KVXStatusBar.h"

namespace vantrel::test {

class TestStatusBar;

class TestStatusItem : public KVXStatusItem {
public:
    struct BackgroundDraw {
        KVXRect rect;
        bool highlighted = false;
    };

    // An item of the bar (listed there while it lives), or one on its own.
    explicit TestStatusItem(TestStatusBar* bar = nullptr);
    ~TestStatusItem() override;

    double length() const override { return length_; }
    void setLength(double length) override {
        length_ = length;
        lengthHistory.push_back(length);
    }
    void setContent(KVXStatusItemContent* content) override { content_ = content; }
    KVXStatusItemContent* content() const override { return content_; }
    void setNeedsDisplay() override { ++needsDisplayCount; }
    void drawStatusBarBackground(KVXCanvas&, const KVXRect& rect, bool highlighted) override {
        backgroundDraws.push_back({rect, highlighted});
    }
    void setMenu(std::shared_ptr<KVXMenu> menu) override { menu_ = std::move(menu); }
    std::shared_ptr<KVXMenu> menu() const override { return menu_; }
    void popUpMenu() override;
    void cancelMenuTracking() override;
    void setAutosaveName(const std::string& name) override { autosaveName_ = name; }
    std::string autosaveName() const override { return autosaveName_; }
    void setRemovalAllowed(bool allowed) override { removalAllowed = allowed; }
    bool isVisible() const override { return visible_; }
    std::optional<KVXRect> screenFrame() const override { return frame; }

    // The user drags the item out of the bar.
    void removeByUser() {
        visible_ = false;
        reportVisibility(false);
    }

    int needsDisplayCount = 0;
    int popUpCount = 0;
    int cancelCount = 0;
    bool isMenuOpen = false;
    bool removalAllowed = false;
    std::vector<double> lengthHistory;
    std::vector<BackgroundDraw> backgroundDraws;
    std::optional<KVXRect> frame;

private:
    TestStatusBar* bar_;
    double length_ = 0;
    KVXStatusItemContent* content_ = nullptr;
    std::shared_ptr<KVXMenu> menu_;
    std::string autosaveName_;
    bool visible_ = true;
};

class TestStatusBar : public KVXStatusBar {
public:
    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override {
        return std::make_unique<TestStatusItem>(this);
    }
    double thickness() const override { return 22; }
    std::optional<KVXPoint> mouseLocation() const override { return mouse; }

    std::vector<TestStatusItem*> items;  // in the order they were made, as long as they live
    std::optional<KVXPoint> mouse;
};

}  // namespace vantrel::test
