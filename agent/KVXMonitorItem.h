#pragma once

// One status item of the agent with everything it shows: the strip of cells
// in a menu-bar view, the menu attached to the status item, and the
// instruments whose samples feed both. The base builds the status item, view
// and menu, turns configuration codes into cells, keeps the menu as wide as
// its content, reports menu opening and closing to the controller, notices
// removal by the user and applies the settings every item shares. Kinds
// decide their instruments, cells, rows and settings.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXUserDefaultHandler.h"
#include "foundation/KVXValue.h"
#include "menubar/KVXGeometry.h"
#include "menubar/KVXMenuBarViewDelegate.h"

namespace vantrel {

class KVXSystemInstrument;
class KVXMenu;
class KVXMenuBarCell;
class KVXMenuBarView;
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

    // "Name (SERIAL)" -> "Name".
    static std::string equipmentIdentificationWithoutSerialNumberSuffixFor(std::string_view identification);

protected:
    std::vector<std::shared_ptr<KVXSystemInstrument>>& mutableMonitorInstruments() { return monitorInstruments_; }
    // A text from the application's localization table.
    static std::string localized(std::string_view key);

private:
    void statusItemVisibilityChanged(bool visible);

    std::vector<std::shared_ptr<KVXSystemInstrument>> monitorInstruments_;
    bool hasChangedInstruments_ = false;
    std::unique_ptr<KVXMenuBarView> menuBarView_;
    bool isMenuVisible_ = false;
    bool isObservingStatusItem_ = false;
};

}  // namespace vantrel
