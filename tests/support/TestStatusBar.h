#pragma once

// A status bar that keeps its items in memory, for tests of the agent.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "menubar/KVXStatusBar.h"

namespace vantrel::test {

class TestStatusBar;

class TestStatusItem : public KVXStatusItem {
public:
    explicit TestStatusItem(TestStatusBar& bar);
    ~TestStatusItem() override;

    double length() const override { return length_; }
    void setLength(double length) override { length_ = length; }
    void setContent(KVXStatusItemContent* content) override { content_ = content; }
    KVXStatusItemContent* content() const override { return content_; }
    void setNeedsDisplay() override { ++displayRequests; }
    void drawStatusBarBackground(KVXCanvas&, const KVXRect&, bool highlighted) override {
        backgroundHighlights.push_back(highlighted);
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

    int displayRequests = 0;
    int popUps = 0;
    int cancels = 0;
    bool menuOpen = false;
    bool removalAllowed = false;
    std::vector<bool> backgroundHighlights;
    std::optional<KVXRect> frame;

private:
    TestStatusBar& bar_;
    double length_ = 0;
    KVXStatusItemContent* content_ = nullptr;
    std::shared_ptr<KVXMenu> menu_;
    std::string autosaveName_;
    bool visible_ = true;
};

class TestStatusBar : public KVXStatusBar {
public:
    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override {
        return std::make_unique<TestStatusItem>(*this);
    }
    double thickness() const override { return 22; }
    std::optional<KVXPoint> mouseLocation() const override { return mouse; }

    std::vector<TestStatusItem*> items;  // in the order they were made, as long as they live
    std::optional<KVXPoint> mouse;
};

inline TestStatusItem::TestStatusItem(TestStatusBar& bar) : bar_(bar) { bar_.items.push_back(this); }

inline TestStatusItem::~TestStatusItem() {
    bar_.items.erase(std::remove(bar_.items.begin(), bar_.items.end(), this), bar_.items.end());
}

inline void TestStatusItem::popUpMenu() {
    if (!menu_) return;
    ++popUps;
    menuOpen = true;
    if (content_) content_->menuWillOpen();
}

inline void TestStatusItem::cancelMenuTracking() {
    ++cancels;
    if (!menuOpen) return;
    menuOpen = false;
    if (content_) content_->menuDidClose();
}

}  // namespace vantrel::test
