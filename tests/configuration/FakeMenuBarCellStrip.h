#pragma once

// A strip of cells in memory, standing in for the strips of a topic's page,
// and a page loader that gives chosen topic classes pages with such strips.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXMenuBarCellStrip.h"
#include "configuration/KVXTopicPage.h"

namespace vantrel::test {

class FakeMenuBarCellStrip : public KVXMenuBarCellStrip {
public:
    std::size_t countOfMenuBarCells() const override { return cells.size(); }
    KVXMenuBarCell* menuBarCellAtIndex(std::size_t index) const override {
        return index < cells.size() ? cells[index].get() : nullptr;
    }
    void addMenuBarCellToolTipString(std::unique_ptr<KVXMenuBarCell> cell, const std::string& toolTip) override {
        cells.push_back(std::move(cell));
        toolTips.push_back(toolTip);
    }
    void removeMenuBarCellAtIndex(std::size_t index) override {
        cells.erase(cells.begin() + static_cast<long>(index));
        toolTips.erase(toolTips.begin() + static_cast<long>(index));
    }
    void refreshCells() override { ++refreshCount; }
    void setIsItemSource(bool source) override { isItemSource = source; }
    Token addConfigurationChangeObserver(ChangeObserver observer) override {
        observers[++lastToken] = std::move(observer);
        return lastToken;
    }
    void removeConfigurationChangeObserver(Token token) override { observers.erase(token); }

    // What the user does: the cells change, then the observers hear of it.
    void userChangesCells(std::vector<std::string> newCodes) {
        cells.clear();
        toolTips.clear();
        for (const auto& code : newCodes)
            addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode(code), "");
        announceChange();
    }
    void announceChange() {
        auto current = observers;  // an observer may remove itself
        for (auto& [token, observer] : current) observer(*this);
    }

    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const auto& cell : cells) out.push_back(cell->stringCode());
        return out;
    }

    std::vector<std::unique_ptr<KVXMenuBarCell>> cells;
    std::vector<std::string> toolTips;
    std::optional<bool> isItemSource;
    int refreshCount = 0;
    std::map<Token, ChangeObserver> observers;
    Token lastToken = 0;
};

class FakeTopicPage : public KVXTopicPage {
public:
    FakeTopicPage(bool withLayout, bool withPalette) {
        if (withLayout) layout = std::make_unique<FakeMenuBarCellStrip>();
        if (withPalette) palette = std::make_unique<FakeMenuBarCellStrip>();
    }
    KVXMenuBarCellStrip* menuBarSimulatorView() override { return layout.get(); }
    KVXMenuBarCellStrip* menuBarSourceView() override { return palette.get(); }
    std::unique_ptr<FakeMenuBarCellStrip> layout;
    std::unique_ptr<FakeMenuBarCellStrip> palette;
};

// Pages with both strips for the classes it is given; none for the others.
class FakeTopicPageLoader : public KVXTopicPageLoader {
public:
    explicit FakeTopicPageLoader(std::set<std::string> classesWithPages) : classes_(std::move(classesWithPages)) {}
    std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic& owner) override {
        if (!classes_.contains(owner.className())) return nullptr;
        auto page = std::make_unique<FakeTopicPage>(true, true);
        pages[&owner] = page.get();
        return page;
    }
    // The page made for the topic; the topic owns it.
    FakeTopicPage* pageOf(const ConfigurationTopic& topic) const {
        auto found = pages.find(&topic);
        return found == pages.end() ? nullptr : found->second;
    }
    std::map<const ConfigurationTopic*, FakeTopicPage*> pages;

private:
    std::set<std::string> classes_;
};

}  // namespace vantrel::test
