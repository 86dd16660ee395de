/*
 * Base behaviour of a monitor item. initWithCellConfiguration asks the status bar for a
 * variable-length status item, hands it to a new menu-bar view, fills the view with cells built
 * from configuration codes and attaches a menu filled by createMenuItemsInMenu. After that, kinds
 * drive refreshes through updateInterfaceMenuBarMenuItems, which does nothing here. The
 * menu-delegate callbacks keep isMenuVisible_ and the controller's open-menu record in step, and
 * the visibility handler asks the controller to deactivate the item when its status item is
 * hidden. Static helpers format compact amounts and percentages, dispatch cells by kind and
 * measure rows for adjustMenuWidthForNeededWidth.
 */
#include "agent/KVXMonitorItem.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "agent/KVXMonitorItemController.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/CDP.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXStatusBar.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "menubar/KVXView.h"

namespace vantrel {

KVXMonitorItem::KVXMonitorItem() = default;

// The visibility handler captures this, so the status item is unlinked here to clear that handler
// before the item goes; an item that never got a status item has nothing to unlink.
KVXMonitorItem::~KVXMonitorItem() {
    if (menuBarView_ && menuBarView_->statusItem()) unlinkFromMenu();
}

std::string KVXMonitorItem::localized(std::string_view key) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(key, "", "");
}

// The label and tool-tip format go through the localization table first, so callers pass keys, not
// display text.
void KVXMonitorItem::setItemSummary(std::string_view labelKey, std::string value, std::optional<double> level,
                                    std::string_view textFormat, std::initializer_list<std::string_view> arguments) {
    summary_.label = localized(labelKey);
    summary_.value = std::move(value);
    // A level outside 0 to 1 is clamped, and NaN or an infinite level becomes no level at all: 1.3
    // gives 1.0, NaN gives nullopt.
    summary_.level =
        level && std::isfinite(*level) ? std::optional<double>(std::clamp(*level, 0.0, 1.0)) : std::nullopt;
    summary_.text = KVXStringFormat::format(localized(textFormat), arguments);
}

// The value is divided by 1000 until it is below 999.5 or the last unit is reached. For example,
// 999 gives "999", 1000 gives "1.0k", 9949 gives "9.9k", 9950 gives "10k" and 12345 gives "12k".
std::string KVXMonitorItem::compactAmount(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"", "k", "M", "G", "T", "P", "E"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 999.5 and above round to a thousand: the next unit.
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    // Below 1000 the exact integer is printed, so no fraction ever appears without a unit.
    if (unit == 0) return fmt::format("{}", bytes);
    // One decimal only while it still rounds to a single digit, which keeps the text at four
    // characters at most.
    if (value < 9.95) return fmt::format("{:.1f}{}", value, kUnits[unit]);
    return fmt::format("{:.0f}{}", value, kUnits[unit]);
}

std::string KVXMonitorItem::compactPercentage(double share) {
    if (!std::isfinite(share)) return "--";
    // A share is clamped before scaling: 0.424 gives "42%" and 1.5 gives "100%"; NaN or an
    // infinite share gives "--".
    return fmt::format("{:.0f}%", std::clamp(share, 0.0, 1.0) * 100);
}

KVXMenu* KVXMonitorItem::menu() const {
    if (!menuBarView_ || !menuBarView_->statusItem()) return nullptr;
    return menuBarView_->statusItem()->menu().get();
}

// Each failure path here returns before anything is built, so a false result leaves no status item
// behind.
bool KVXMonitorItem::initWithCellConfiguration(const KVXArray& configuration) {
    if (configuration.empty()) return false;
    auto& statusBar = KVXServices::current().statusBar;
    if (!statusBar) return false;
    std::unique_ptr<KVXStatusItem> statusItem = statusBar->statusItemWithVariableLength();
    if (!statusItem) return false;
    // The autosave name is the kind's class name, so every item of one kind shares it.
    statusItem->setAutosaveName(std::string(className()));
    statusItem->setRemovalAllowed(true);
    // The handler is installed before the view takes ownership, and isObservingStatusItem_ records
    // that unlinkFromMenu must clear it.
    statusItem->setVisibilityHandler([this](bool visible) { statusItemVisibilityChanged(visible); });
    isObservingStatusItem_ = true;

    menuBarView_ = std::make_unique<KVXMenuBarView>();
    menuBarView_->setStatusItem(std::move(statusItem));
    // Cells are created before the menu, so the menu's minimum width is read from the status
    // item's length as it stands once its cells are in place.
    createNewMenuBarCellsWithConfigurationCodes(configuration);

    auto menu = std::make_shared<KVXMenu>();
    menu->setMinimumWidth(menuBarView_->statusItem()->length());
    createMenuItemsInMenu(*menu);
    menuBarView_->statusItem()->setMenu(menu);
    // The delegate is set last, after the menu is attached, so menuWillOpen and menuDidClose can
    // only arrive for a fully built item.
    menuBarView_->setDelegate(this);
    return true;
}

void KVXMonitorItem::updateInterface() { updateInterfaceMenuBarMenuItems(true, true); }

// Kinds override this; menuBar asks for a new sample in the strip and menuItems asks for the open
// menu's rows.
void KVXMonitorItem::updateInterfaceMenuBarMenuItems(bool, bool) {}

void KVXMonitorItem::createNewMenuBarCellsWithConfigurationCodes(const KVXArray& codes) {
    if (!menuBarView_) return;
    // Index 0 is removed once per existing cell, which empties the strip whatever its size.
    for (std::size_t n = menuBarView_->countOfMenuBarCells(); n > 0; --n) menuBarView_->removeMenuBarCellAtIndex(0);
    // With no codes at all, a single placeholder text cell is shown so the status item is not
    // empty.
    if (codes.empty()) {
        auto cell = std::make_unique<KVXTextMenuBarCell>();
        cell->setStringValue("\u2042");
        menuBarView_->addMenuBarCell(std::move(cell));
        return;
    }
    for (const KVXValue& code : codes) {
        // Codes that are not text, or that newMenuBarCellForStringCode does not turn into a cell,
        // are skipped without a log line. Each accepted cell is handed to customizeNewMenuBarCell
        // before it joins the strip.
        if (!code.isString()) continue;
        auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(code.stringValue());
        if (!cell) continue;
        customizeNewMenuBarCell(*cell);
        menuBarView_->addMenuBarCell(std::move(cell));
    }
}

void KVXMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell&) {}

void KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    // The settings every item understands.
    static constexpr std::array<SettingRoute<KVXMonitorItem>, 1> kSettings{{
        {&KVXSettingsSchema::kMenuBarConfiguration,
         [](KVXMonitorItem& item, const KVXValue& value) {
             // The strip is rebuilt from the new codes and then refreshed at once, so the new
             // cells show values before the next tick.
             item.createNewMenuBarCellsWithConfigurationCodes(value.arrayValue());
             item.updateInterface();
         }},
    }};
    // A key that no route accepts, whether from a wrong suffix or a value of the wrong kind, ends
    // here with a rate-limited log line naming an excerpt of the key.
    if (applySetting(*this, kSettings, key, value)) return;
    KVXLog::writeLimited(
        "KVXMonitorItem: could not handle change of user default",
        fmt::format("{}: could not handle change of user default '{}'.\n", className(), KVXLog::excerpt(key)));
}

void KVXMonitorItem::visitCell(KVXMenuBarCell& cell, const CellHandlers& handlers) {
    // Kinds are tried in the order text, numeric, graph. A cell whose kind has no handler falls
    // through the remaining casts and reaches other, if there is one.
    if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(&cell); text && handlers.text)
        handlers.text(*text);
    else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(&cell); numeric && handlers.numeric)
        handlers.numeric(*numeric);
    else if (auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(&cell); graph && handlers.graph)
        handlers.graph(*graph);
    else if (handlers.other)
        handlers.other(cell);
}

void KVXMonitorItem::forEachCell(const CellHandlers& handlers) {
    if (!menuBarView_) return;
    // The count is re-read on each pass, and each cell goes through visitCell, so the fallback
    // rules apply.
    for (std::size_t i = 0; i < menuBarView_->countOfMenuBarCells(); ++i)
        visitCell(*menuBarView_->menuBarCellAtIndex(i), handlers);
}

KVXMonitorItem::CellHandlers KVXMonitorItem::fractionHandlers(double fraction) {
    // The text and other handlers stay empty, so text cells are left untouched by these handlers.
    return {.numeric = [fraction](KVXNumericMenuBarCell& numeric) { numeric.setDoubleValue(fraction); },
            .graph = [fraction](KVXGraphMenuBarCell& graph) { graph.addNewValue(fraction); }};
}

// Rows whose views have left the menu no longer lock and are skipped; width is a floor, so the
// result never drops below the width passed in.
double KVXMonitorItem::widestRow(std::span<const std::weak_ptr<KVXTextPairView>> rows, double width) {
    for (const auto& weak : rows)
        if (auto row = weak.lock()) width = std::max(width, row->optimumWidth());
    return width;
}

double KVXMonitorItem::widestRow(std::initializer_list<std::weak_ptr<KVXTextPairView>> rows, double width) {
    return widestRow(std::span(rows.begin(), rows.size()), width);
}

void KVXMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    // The only row the base adds; kinds that override call this last so that Preferences ends
    // their menu.
    menu.addItem(
        KVXMenuItem::itemWithTitle(localized("Preferences..."), [this] { openUserInterfaceForPreferenceSettings(); }));
}

// Without a status item or menu there is nothing to rebuild, and the request is only logged.
void KVXMonitorItem::rebuildMenu() {
    KVXMenu* current = menu();
    if (!current) {
        KVXLog::write(
            fmt::format("{}: ignoring request to rebuild menu because status item has no menu yet.\n", className()));
        return;
    }
    current->removeAllItems();
    createMenuItemsInMenu(*current);
    // After the rebuild, the rows are refreshed without a new sample (menuBar false), so the strip
    // and graphs do not advance.
    updateInterfaceMenuBarMenuItems(false, true);
}

void KVXMonitorItem::unlinkFromMenu() {
    if (!menuBarView_ || !menuBarView_->statusItem()) return;
    if (isObservingStatusItem_) {
        // The handler is cleared first so that releasing the status item cannot call back into
        // this item.
        menuBarView_->statusItem()->setVisibilityHandler({});
        isObservingStatusItem_ = false;
    }
    // Releasing the status item removes it from the status bar.
    menuBarView_->setStatusItem(nullptr);
}

// Example: a need of 180.3 with a status item 60 wide gives 181; a need of 40 gives 60.
void KVXMonitorItem::adjustMenuWidthForNeededWidth(double width) {
    KVXMenu* current = menu();
    if (!current || !menuBarView_) return;
    // Whole points, as the menu lays its rows out: a fractional width would
    // differ from the laid-out one on every tick.
    double wanted = std::ceil(std::max(width, menuBarView_->statusItem()->length()));
    KVXMenuItem* row = current->itemWithTag(kWidthRowTag);
    // A tagged row without a view cannot be resized and is replaced. No spacer is added while the
    // menu already has the wanted width.
    if (!row || !row->view()) {
        if (row) current->removeItem(row);
        if (wanted == current->width()) return;
        // The spacer is 1 point high, so it widens the menu without taking visible space.
        auto spacer = KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, wanted, 1.0)));
        spacer->setTag(kWidthRowTag);
        current->addItem(spacer);
        return;
    }
    // The row is resized in place: an open menu is never rebuilt for it. An
    // open menu only grows, so that it does not jump under the pointer as
    // values get shorter.
    const double shown = row->view()->frame().width();
    // Example: an open menu showing 200 with a need of 150 keeps 200; once closed and refreshed,
    // the row can shrink to 150.
    if (current->isOpen()) wanted = std::max(wanted, shown);
    if (wanted != shown) row->view()->setFrame(KVXRect(0, 0, wanted, 1.0));
}

std::shared_ptr<KVXTextPairView> KVXMonitorItem::addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(
    const std::optional<std::string>& left, const std::optional<std::string>& right, KVXMenu* menu) {
    if (!menu) return nullptr;
    // The view starts at the menu's minimum width and is width-sizable, so it follows the menu as
    // the width row grows.
    auto view = std::make_shared<KVXTextPairView>(KVXRect(0, 0, menu->minimumWidth(), 17.0));
    view->setWidthSizable(true);
    // Both strings are optional: a missing side is simply not set, which leaves that side of the
    // view as it was created.
    view->setHorizontalOffsets(20.0);
    view->setLeftColor(KVXColor::systemColor(KVXSystemColor::Label));
    if (left) view->setLeftStringValue(*left);
    if (right) view->setRightStringValue(*right);
    menu->addItem(KVXMenuItem::itemWithView(view));
    return view;
}

void KVXMonitorItem::openUserInterfaceForPreferenceSettings() {
    // Nothing happens when the running delegate is not a controller.
    if (auto* controller = KVXMonitorItemController::current()) controller->launchControlApplication(*this);
}

void KVXMonitorItem::openAttachedMenu() {
    if (menuBarView_) menuBarView_->openAttachedMenu();
}

void KVXMonitorItem::closeAttachedMenu() {
    if (menuBarView_) menuBarView_->closeAttachedMenu();
}

std::optional<KVXRect> KVXMonitorItem::statusItemScreenFrame() const {
    if (!menuBarView_ || !menuBarView_->statusItem()) return std::nullopt;
    return menuBarView_->statusItem()->screenFrame();
}

void KVXMonitorItem::menuWillOpen(KVXMenu*) {
    // The flag is set before the refresh below, because kinds refresh their rows only while the
    // menu is visible.
    isMenuVisible_ = true;
    auto* controller = KVXMonitorItemController::current();
    if (controller) controller->registerOpenMenuForMonitorItem(this);
    if (auto* delegate = KVXApplicationDelegate::current())
        delegate->appendDiagnosticLogMessage(fmt::format("{}: opening menu.\n", className()));
    // The rows are refreshed without a new sample, so the menu opens with current text.
    updateInterfaceMenuBarMenuItems(false, true);
}

void KVXMonitorItem::menuDidClose(KVXMenu*) {
    isMenuVisible_ = false;
    // Null tells the controller that no item's menu is open any more.
    if (auto* controller = KVXMonitorItemController::current()) controller->registerOpenMenuForMonitorItem(nullptr);
    if (auto* delegate = KVXApplicationDelegate::current())
        delegate->appendDiagnosticLogMessage(fmt::format("{}: closed menu.\n", className()));
}

void KVXMonitorItem::statusItemVisibilityChanged(bool visible) {
    // Only hiding is acted on: becoming visible again does not reactivate the item.
    if (visible) return;
    if (auto* controller = KVXMonitorItemController::current()) controller->requestDeactivationOfMonitorItem(*this);
}

std::string KVXMonitorItem::equipmentIdentificationWithoutSerialNumberSuffixFor(std::string_view identification) {
    // The cut is at the first " (" and only when the text ends in ')'. For example, "Disk (AB12)"
    // gives "Disk", "A (b) (c)" gives "A", and "Disk (AB12) x" is unchanged.
    auto open = identification.find(" (");
    if (!identification.empty() && identification.back() == ')' && open != std::string_view::npos)
        return std::string(identification.substr(0, open));
    return std::string(identification);
}

bool KVXMonitorItem::agentSuppressesDiskSerialsInMenus() {
    auto& store = *KVXServices::current().preferences;
    // This host's preferences are read before those of any host. The first scope holding the key
    // decides, even when its value is not a number, in which case the answer is false.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        if (const KVXValue* value = KVXFind(domain, "KVXSuppressDiskSerialsInMenus"))
            return value->isNumber() && value->boolValue();
    }
    return false;
}

void KVXMonitorItem::showAmountsInTwoLineCell(KVXTextMenuBarCell& text, std::string_view firstFormat,
                                              std::uint64_t firstBytes, std::string_view secondFormat,
                                              std::uint64_t secondBytes) {
    // The tab stops are set before the strings, so the unit lands at the stop sized for "W:" and "
    // 999.9".
    if (text.textStyle() != KVXTextMenuBarCell::TwoLines) return;
    text.setTabStopsForLabelMaximumStringNumberMaximumString("W:", " 999.9");
    text.setStringValue(KVXStringFormat::format(
        localized(firstFormat), {CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(firstBytes, true)}));
    text.setSecondaryStringValue(KVXStringFormat::format(
        localized(secondFormat), {CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(secondBytes, true)}));
}

void KVXMonitorItem::customizeThroughputCell(KVXMenuBarCell& cell, std::string_view label) {
    visitCell(cell, {.text =
                         [label](KVXTextMenuBarCell& text) {
                             // A two-line cell gets a fixed width wide enough for the longest
                             // expected reading, so the strip does not resize as values change.
                             if (text.textStyle() == KVXTextMenuBarCell::TwoLines)
                                 text.setFixedWidthBasedOnMaximumString("W: 999.9 WW/s");
                             else
                                 text.setStringValue(std::string(label));
                         },
                     .graph =
                         [](KVXGraphMenuBarCell& graph) {
                             // A 30-sample graph with a second series, one series per direction.
                             graph.setCapacity(30);
                             graph.setUsesSecondaryGraph(true);
                         }});
}

void KVXMonitorItem::writeDiagnostic(const std::string& message) {
    // Without a running delegate the message is dropped.
    if (auto* delegate = KVXApplicationDelegate::current()) delegate->appendDiagnosticLogMessage(message);
}

}  // namespace vantrel
