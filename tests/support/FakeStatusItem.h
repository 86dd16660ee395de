#pragma once

// A status item that records what the view asks of it. Its menu "opens" when
// popped up and "closes" when tracking is cancelled, calling the content's
// callbacks as a real menu does.

#include <memory>
#include <string>
#include <vector>

#include "menubar/KVXStatusBar.h"

namespace vantrel::test {

class FakeStatusItem : public KVXStatusItem {
public:
    struct BackgroundDraw {
        KVXRect rect;
        bool highlighted = false;
    };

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
    bool isVisible() const override { return true; }
    std::optional<KVXRect> screenFrame() const override { return std::nullopt; }

    // Gives the item a menu handle. The handle is never dereferenced: the
    // view only asks whether there is a menu and passes it on.
    void attachPlaceholderMenu();

    int needsDisplayCount = 0;
    int popUpCount = 0;
    int cancelCount = 0;
    bool isMenuOpen = false;
    bool removalAllowed = false;
    std::vector<double> lengthHistory;
    std::vector<BackgroundDraw> backgroundDraws;

private:
    double length_ = 0;
    KVXStatusItemContent* content_ = nullptr;
    std::shared_ptr<KVXMenu> menu_;
    std::string autosaveName_;
};

}  // namespace vantrel::test
