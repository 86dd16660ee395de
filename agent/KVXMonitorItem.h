#pragma once

// One status item of the agent with everything it shows: the strip of cells
// in a menu-bar view, the menu attached to the status item, and the
// instruments whose samples feed both. The base builds the status item, view
// and menu, turns configuration codes into cells, keeps the menu as wide as
// its content, reports menu opening and closing to the controller, notices
// removal by the user and applies the settings every item shares. Kinds
// decide their instruments, cells, rows and settings.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <iterator>
#include <vector>

#include "agent/KVXUserDefaultHandler.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXValue.h"
#include "menubar/KVXGeometry.h"
#include "menubar/KVXMenuBarViewDelegate.h"

namespace vantrel {

class KVXSystemInstrument;
class KVXGraphMenuBarCell;
class KVXMenu;
class KVXMenuBarCell;
class KVXMenuBarView;
class KVXNumericMenuBarCell;
class KVXTextMenuBarCell;
class KVXTextPairView;

class KVXMonitorItem : public KVXUserDefaultHandler, public KVXMenuBarViewDelegate {
public:
    // The tag of the hidden row that keeps the menu at its width.
    static constexpr std::int64_t kWidthRowTag = 12345;

    KVXMonitorItem();
    ~KVXMonitorItem() override;
    KVXMonitorItem(const KVXMonitorItem&) = delete;
    KVXMonitorItem& operator=(const KVXMonitorItem&) = delete;

    // Builds an item of a kind from its configuration codes; null for an
    // empty list (no item is made).
    template <typename Kind>
    static std::unique_ptr<KVXMonitorItem> create(const KVXArray& configuration) {
        auto item = std::make_unique<Kind>();
        if (!item->initWithCellConfiguration(configuration)) return nullptr;
        return item;
    }

    // The kind's class name, as the topic table and the log lines name it.
    virtual std::string_view className() const = 0;

    // The instruments this item reads, in order.
    const std::vector<std::shared_ptr<KVXSystemInstrument>>& monitorInstruments() const { return monitorInstruments_; }
    bool hasChangedInstruments() const { return hasChangedInstruments_; }
    void setHasChangedInstruments(bool changed) { hasChangedInstruments_ = changed; }

    KVXMenuBarView* menuBarView() const { return menuBarView_.get(); }
    bool isMenuVisible() const { return isMenuVisible_; }
    bool isObservingStatusItem() const { return isObservingStatusItem_; }
    // The status item's menu, if any.
    KVXMenu* menu() const;

    // Creates the status item, view, cells and menu; false for an empty list.
    virtual bool initWithCellConfiguration(const KVXArray& configuration);

    // The sampling tick: the strip and, while the menu is open, its rows.
    virtual void updateInterface();
    virtual void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems);

    virtual void createNewMenuBarCellsWithConfigurationCodes(const KVXArray& codes);
    virtual void customizeNewMenuBarCell(KVXMenuBarCell& cell);
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    virtual void createMenuItemsInMenu(KVXMenu& menu);
    void rebuildMenu();
    // Leaves the status bar.
    virtual void unlinkFromMenu();
    // Keeps the menu at least `width` wide (and as wide as the strip), in
    // whole points, by a hidden row at its end, resized in place; while the
    // menu is open it only grows.
    void adjustMenuWidthForNeededWidth(double width);
    // A text-pair row appended to the menu, or null without a menu. The menu
    // owns the view; callers keep weak references to the rows they refresh.
    std::shared_ptr<KVXTextPairView> addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(
        const std::optional<std::string>& left, const std::optional<std::string>& right, KVXMenu* menu);
    void openUserInterfaceForPreferenceSettings();

    // The status item's menu, for sliding between open menus.
    virtual void openAttachedMenu();
    virtual void closeAttachedMenu();
    virtual std::optional<KVXRect> statusItemScreenFrame() const;

    // KVXMenuBarViewDelegate
    void menuWillOpen(KVXMenu* menu) override;
    void menuDidClose(KVXMenu* menu) override;
    // What the item showed at its last sample, set by each kind.
    KVXItemSummary itemSummary() const override { return summary_; }

    // An amount of bytes in at most four characters for a square icon:
    // "0", "999", "1.2k", "12k", "1.2M", "120M", "1.2G"... (decimal units).
    static std::string compactAmount(std::uint64_t bytes);
    // A share from 0 to 1 as a whole percentage for a square icon ("42%").
    static std::string compactPercentage(double share);

    // "Name (SERIAL)" -> "Name".
    static std::string equipmentIdentificationWithoutSerialNumberSuffixFor(std::string_view identification);
    // Whether the agent's own preferences hold "KVXSuppressDiskSerialsInMenus"
    // as true (this host's first); false when absent.
    static bool agentSuppressesDiskSerialsInMenus();

protected:
    // What an item does with each kind of strip cell. A cell goes to the
    // handler of its kind; without one, to `other`; without that, nowhere.
    struct CellHandlers {
        std::function<void(KVXTextMenuBarCell&)> text = {};
        std::function<void(KVXNumericMenuBarCell&)> numeric = {};
        std::function<void(KVXGraphMenuBarCell&)> graph = {};
        std::function<void(KVXMenuBarCell&)> other = {};
    };

    // One row of an item's settings table: the setting it answers (keys
    // "TOPIC-SUFFIX" of its own topic) and what it does with a value of the
    // setting's kind.
    template <typename Item>
    struct SettingRoute {
        const KVXSetting* setting;
        void (*apply)(Item& item, const KVXValue& value);
    };

    std::vector<std::shared_ptr<KVXSystemInstrument>>& mutableMonitorInstruments() { return monitorInstruments_; }
    // Replaces the instruments the item samples with those of the ranges, in
    // order, and marks them changed so the scheduler takes the new list.
    template <typename... Ranges>
    void replaceMonitorInstruments(const Ranges&... ranges) {
        monitorInstruments_.clear();
        (monitorInstruments_.insert(monitorInstruments_.end(), std::begin(ranges), std::end(ranges)), ...);
        setHasChangedInstruments(true);
    }
    // A text from the application's localization table.
    static std::string localized(std::string_view key);
    // Sets what itemSummary() answers. `labelKey` is the localization key of
    // the item's short name; `textFormat` of its tool tip, a format whose
    // "%@" take `arguments` in order.
    void setItemSummary(std::string_view labelKey, std::string value, std::optional<double> level,
                        std::string_view textFormat, std::initializer_list<std::string_view> arguments);

    // Hands the cell to the handler of its kind.
    static void visitCell(KVXMenuBarCell& cell, const CellHandlers& handlers);
    // Hands every cell of the strip, in order, to the handler of its kind.
    void forEachCell(const CellHandlers& handlers);
    // A new cell of an item that shows throughput in two directions: a
    // two-line text as wide as "W: 999.9 WW/s", any other text the LABEL, a
    // graph of 30 samples with a second series.
    static void customizeThroughputCell(KVXMenuBarCell& cell, std::string_view label);
    // Adds the line to the agent's diagnostics log (nothing without an agent).
    static void writeDiagnostic(const std::string& message);
    // A two-line text cell shows two amounts of bytes, each through its
    // localized format ("\tU:\t%@"), with the unit at a tab stop; cells of
    // other text styles are left alone.
    static void showAmountsInTwoLineCell(KVXTextMenuBarCell& text, std::string_view firstFormat,
                                         std::uint64_t firstBytes, std::string_view secondFormat,
                                         std::uint64_t secondBytes);
    // Handlers that show a fraction: numbers take it as their value, graphs
    // add it to their history.
    static CellHandlers fractionHandlers(double fraction);

    // The widest optimum width of the rows still in the menu, at least `width`.
    static double widestRow(std::span<const std::weak_ptr<KVXTextPairView>> rows, double width = 0);
    static double widestRow(std::initializer_list<std::weak_ptr<KVXTextPairView>> rows, double width = 0);

    // Applies the row of the table whose setting is the whole of the key after
    // the topic's name and whose kind the value has; false when there is none.
    template <typename Item, std::size_t N>
    static bool applySetting(Item& item, const std::array<SettingRoute<Item>, N>& routes, std::string_view key,
                             const KVXValue& value) {
        const std::string_view suffix = KVXSettingKey::split(key).suffix;
        for (const SettingRoute<Item>& route : routes) {
            if (suffix == route.setting->suffix && route.setting->accepts(value)) {
                route.apply(item, value);
                return true;
            }
        }
        return false;
    }

private:
    void statusItemVisibilityChanged(bool visible);

    std::vector<std::shared_ptr<KVXSystemInstrument>> monitorInstruments_;
    bool hasChangedInstruments_ = false;
    std::unique_ptr<KVXMenuBarView> menuBarView_;
    bool isMenuVisible_ = false;
    bool isObservingStatusItem_ = false;
    KVXItemSummary summary_;
};

}  // namespace vantrel
