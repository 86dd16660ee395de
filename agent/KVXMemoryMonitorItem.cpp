/*
 * Turns the memory instrument's figures into a used share and a free amount for the summary, the
 * menu bar cells and the optional history graph on each update, and, while the menu is open, into
 * the category, swap and top-process rows. The terminology style picks both a row table from
 * categoryRows and a used/total formula in usedAndTotal, so the two must agree on each style's
 * index. Settings arrive as user-default changes: those that change the menu's rows rebuild it,
 * which also starts the graph empty, while display toggles only refresh. Row views are held
 * weakly, so a row whose view is gone is skipped.
 */
#include "agent/KVXMemoryMonitorItem.h"

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXMemoryInstrument.h"
#include "instruments/KVXProcessInstrument.h"
#include "foundation/CDP.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
constexpr double kStandardFontSize = 14.0;

// What a category row shows.
enum class Category {
    Anonymous,
    AnonymousWithoutPurgeable,
    FileCache,
    Cache,
    Wired,
    Compressed,
    Active,
    Inactive,
    FreePages,
    Remaining,
    Physical
};

struct CategoryRow {
    const char* label;  // the key of its text in the localization table
    Category category;
};

// Category rows of each terminology, in menu order. The labels are keys of
// the agent's localization tables, whose English texts name what the rows
// hold on Linux. A terminology's last row is what its used figure leaves of
// the total: the free pages where everything else counts as used
// (terminology 1), memory still available to programs where the caches do
// not (terminology 2).
const std::vector<CategoryRow>& categoryRows(int style) {
    using C = Category;
    // Style 0 shows page states, with Free as the raw free pages and Physical as the whole memory.
    // The other styles end on Remaining, which is whatever their used figure leaves of the total.
    static const std::vector<CategoryRow> unix = {{"Reserved:", C::Wired},
                                                  {"Active:", C::Active},
                                                  {"Inactive:", C::Inactive},
                                                  {"Free:", C::FreePages},
                                                  {"Physical:", C::Physical}};
    // Each table has at most five rows, because memoryUsageViews_ holds five slots indexed by row
    // position.
    static const std::vector<CategoryRow> mavericks = {{"Apps:", C::Anonymous},
                                                       {"File Cache:", C::FileCache},
                                                       {"Wired:", C::Wired},
                                                       {"Compressed:", C::Compressed},
                                                       {"Free:", C::Remaining}};
    static const std::vector<CategoryRow> yosemite = {{"Apps:", C::AnonymousWithoutPurgeable},
                                                      {"Wired:", C::Wired},
                                                      {"Compressed:", C::Compressed},
                                                      {"File Cache:", C::Cache},
                                                      {"Available:", C::Remaining}};
    // An unknown style gets no rows, so the menu has no category rows and updates fill none.
    static const std::vector<CategoryRow> none;
    switch (style) {
        case 0:
            return unix;
        case 1:
            return mavericks;
        case 2:
            return yosemite;
        default:
            return none;
    }
}
}  // namespace

// Uses the shared instruments.
KVXMemoryMonitorItem::KVXMemoryMonitorItem()
    : KVXMemoryMonitorItem(KVXMemoryInstrument::sharedMemoryInstrument(),
                           KVXProcessInstrument::sharedProcessInstrument()) {}

KVXMemoryMonitorItem::KVXMemoryMonitorItem(std::shared_ptr<KVXMemoryInstrument> memory,
                                           std::shared_ptr<KVXProcessInstrument> processes)
    : KVXProcessListingMonitorItem(std::move(processes)),
      memory_(std::move(memory)),
      terminologyStyle_(static_cast<int>(KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem())),
      percentageFormatter_(makePercentageFormatter()),
      countFormatter_(makeCountFormatter()) {
    // Without a memory instrument nothing is registered, and every update returns at once because
    // memory_ is null.
    if (memory_) mutableMonitorInstruments().push_back(memory_);
    setHasChangedInstruments(true);
}

KVXMemoryMonitorItem::~KVXMemoryMonitorItem() = default;

void KVXMemoryMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) {
    // Two-line text cells are sized once for a widest sample amount, one-line text cells show a
    // fixed label, and graphs keep 30 samples.
    visitCell(cell, {.text =
                         [](KVXTextMenuBarCell& text) {
                             if (text.textStyle() == KVXTextMenuBarCell::TwoLines)
                                 text.setFixedWidthBasedOnMaximumString("W: 999.9 WW");
                             else
                                 text.setStringValue("MEM");
                         },
                     .graph = [](KVXGraphMenuBarCell& graph) { graph.setCapacity(30); }});
}

void KVXMemoryMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXMemoryMonitorItem;
    static constexpr std::array<SettingRoute<Item>, 6> kSettings{{
        {&KVXSettingsSchema::kHandleInactiveAsFree,
         [](Item& item, const KVXValue& value) { item.setShowsInactiveAsFree(value.boolValue()); }},
        {&KVXSettingsSchema::kShowTopProcesses,
         [](Item& item, const KVXValue& value) { item.setShowsProcessStatistics(value.boolValue()); }},
        {&KVXSettingsSchema::kShowMemoryBySize,
         [](Item& item, const KVXValue& value) { item.setShowsMemoryBySize(value.boolValue()); }},
        {&KVXSettingsSchema::kShowMenuGraph,
         [](Item& item, const KVXValue& value) { item.setIsMemoryGraphEnabled(value.boolValue()); }},
        {&KVXSettingsSchema::kShowSwapsAsBytes,
         [](Item& item, const KVXValue& value) { item.setShowsSwapsAsBytes(value.boolValue()); }},
        // Read as a signed byte.
        {&KVXSettingsSchema::kMemoryTerminology,
         [](Item& item, const KVXValue& value) {
             // A stored 255 becomes -1 here, which is an unknown style with no category rows and a
             // zero total.
             item.setTerminologyStyle(static_cast<std::int8_t>(value.integerValue()));
         }},
    }};
    // applySetting runs the route whose key matches and reports whether any did, so other keys go
    // to the base item.
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

// Only the figures change, not the rows, so the interface is refreshed instead of the menu being
// rebuilt.
void KVXMemoryMonitorItem::setShowsInactiveAsFree(bool shows) {
    showsInactiveAsFree_ = shows;
    updateInterface();
}

void KVXMemoryMonitorItem::setShowsMemoryBySize(bool shows) {
    showsMemoryBySize_ = shows;
    updateInterface();
}

// Adding or removing the graph changes the rows, so the menu is rebuilt; the early return keeps an
// unchanged value from rebuilding and emptying the graph.
void KVXMemoryMonitorItem::setIsMemoryGraphEnabled(bool enabled) {
    if (enabled == isMemoryGraphEnabled_) return;
    isMemoryGraphEnabled_ = enabled;
    rebuildMenu();
}

// The menu is rebuilt only when the value actually changes.
void KVXMemoryMonitorItem::setShowsSwapsAsBytes(bool shows) {
    if (shows == showsSwapsAsBytes_) return;
    showsSwapsAsBytes_ = shows;
    rebuildMenu();
}

// A new style means a different row table, so the menu is rebuilt.
void KVXMemoryMonitorItem::setTerminologyStyle(int style) {
    if (style == terminologyStyle_) return;
    terminologyStyle_ = style;
    rebuildMenu();
}

// Null when there are no instruments or when the first one is not a memory instrument.
std::shared_ptr<KVXMemoryInstrument> KVXMemoryMonitorItem::memoryInstrument() const {
    if (monitorInstruments().empty()) return nullptr;
    return std::dynamic_pointer_cast<KVXMemoryInstrument>(monitorInstruments()[0]);
}

std::pair<std::uint64_t, std::uint64_t> KVXMemoryMonitorItem::usedAndTotal() const {
    if (!memory_) return {0, 0};
    switch (terminologyStyle_) {
        case 0: {
            // With active 4, inactive 3, wired 2 and free 1 GiB, the total is 10 and used is 9, or
            // 6 when inactive counts as free.
            const std::uint64_t total =
                memory_->activeMemory() + memory_->inactiveMemory() + memory_->wiredMemory() + memory_->freeMemory();
            std::uint64_t used = memory_->activeMemory() + memory_->wiredMemory();
            if (!showsInactiveAsFree_) used += memory_->inactiveMemory();
            return {used, total};
        }
        // Styles 1 and 2 measure against physical memory, while style 0 builds its total from the
        // page states.
        case 1:
            return {memory_->usedMemory(), memory_->physicalMemory()};
        case 2:
            return {memory_->usedMemoryYosemite(), memory_->physicalMemory()};
        default:
            return {0, 0};
    }
}

void KVXMemoryMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Memory Usage"), std::nullopt, &menu);
    title->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
    // Every slot is cleared first, so a row left out of this build is never updated through a view
    // from an earlier menu.
    memoryUsageViews_.fill({});
    // Compressed memory is a row only where the system compresses memory
    // (on Linux: zswap, once it has taken a page): elsewhere it would always
    // read 0.
    showsCompressedRow_ = memory_ && memory_->hasCompressedMemory();
    const auto& rows = categoryRows(terminologyStyle_);
    // Views are stored at their table index, so a skipped compressed row leaves an empty slot and
    // the indices stay aligned with the table during updates.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].category == Category::Compressed && !showsCompressedRow_) continue;
        memoryUsageViews_[i] =
            addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(rows[i].label), std::nullopt, &menu);
    }
    menu.addItem(KVXMenuItem::separatorItem());

    if (isMemoryGraphEnabled_) {
        // Every rebuild starts the graph empty.
        memoryGraph_ = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
        // The graph stretches to the menu's width, leaving 20 points on each side, and keeps 30
        // samples like the menu bar graph.
        memoryGraph_->setWidthSizable(true);
        memoryGraph_->setHorizontalOffsets(20);
        memoryGraph_->setCapacity(30);
        menu.addItem(KVXMenuItem::itemWithView(memoryGraph_));
        menu.addItem(KVXMenuItem::separatorItem());
    } else {
        memoryGraph_.reset();
    }

    createTopProcessRowsInMenu(menu);

    swapInView_ =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Page-Ins:"), std::nullopt, &menu);
    swapOutView_ =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Page-Outs:"), std::nullopt, &menu);
    usedSwapView_ =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Used Swap:"), std::nullopt, &menu);
    menu.addItem(KVXMenuItem::separatorItem());
    // The base item's own items come after the last separator.
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

void KVXMemoryMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    if (!memory_) return;
    // With 6 GiB used of 10, the share is 0.6 and the free amount 4 GiB, which is also what the
    // Remaining rows show.
    const auto [used, total] = usedAndTotal();
    // An unknown terminology has no total: the share shows as empty (0).
    // Overlapping figures can add up to more than the total: the share is then
    // full and nothing is free.
    const double share = KVXMemoryInstrument::usedShare(used, total);
    const std::uint64_t freeBytes = KVXMemoryInstrument::remainingMemory(total, used);
    // The format's placeholders take used and then free, in that order.
    setItemSummary("MEM", compactPercentage(share), share, "Memory: %@ used, %@ free",
                   {CDP::displayTextForMemorySize(used), CDP::displayTextForMemorySize(freeBytes)});

    if (menuBar && menuBarView()) {
        // Two-line labels show used above free; numbers and graphs the share.
        CellHandlers handlers = fractionHandlers(share);
        // A structured binding is captured through an initializer: clang before 16 cannot name one in a capture.
        handlers.text = [usedBytes = used, freeBytes](KVXTextMenuBarCell& text) {
            showAmountsInTwoLineCell(text, "\tU:\t%@", usedBytes, "\tF:\t%@", freeBytes);
        };
        forEachCell(handlers);
        menuBarView()->refreshCells();
    }
    // The graph takes one sample per update even while the menu is closed, so its history has no
    // gaps.
    if (memoryGraph_) memoryGraph_->addNewValue(share);

    // Compression that starts while the agent runs gets its row with the
    // next build of the menu (an open menu takes it once closed).
    if (!showsCompressedRow_ && menu() && memory_->hasCompressedMemory()) rebuildMenu();
    // Everything below only fills menu rows, so it is skipped when rows were not asked for or the
    // menu is closed.
    if (!menuItems || !isMenuVisible()) return;
    // Remaining reuses freeBytes, so the last category row matches the free figure in the summary.
    const auto bytesOf = [&](Category category) -> std::uint64_t {
        switch (category) {
            case Category::Anonymous:
                return memory_->applicationMemory();
            case Category::AnonymousWithoutPurgeable:
                return memory_->applicationMemoryYosemite();
            case Category::FileCache:
                return memory_->fileCacheMemory();
            case Category::Cache:
                return memory_->cacheMemory();
            case Category::Wired:
                return memory_->wiredMemory();
            case Category::Compressed:
                return memory_->compressedMemory();
            case Category::Active:
                return memory_->activeMemory();
            case Category::Inactive:
                return memory_->inactiveMemory();
            case Category::FreePages:
                return memory_->freeMemory();
            case Category::Remaining:
                return freeBytes;
            case Category::Physical:
                return memory_->physicalMemory();
        }
        // Reached only for a value outside the enum.
        return 0;
    };
    const auto& rows = categoryRows(terminologyStyle_);
    // Empty slots, whether from a skipped row or past a shorter table, fail to lock and are
    // skipped.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (auto row = memoryUsageViews_[i].lock())
            row->setRightStringValue(CDP::displayTextForMemorySize(bytesOf(rows[i].category)));

    // The swap traffic: pages read back from swap and written to it.
    const auto swapFigure = [&](std::uint64_t pages) {
        // As bytes, 1000 pages of 4096 bytes give 4,096,000 bytes to display; otherwise the page
        // count itself is shown.
        return showsSwapsAsBytes_ ? CDP::displayTextForMemorySize(memory_->pageSize() * pages)
                                  : countFormatter_.stringFromNumber(static_cast<double>(pages));
    };
    if (auto row = swapInView_.lock()) row->setRightStringValue(swapFigure(memory_->pagesSwappedIn()));
    if (auto row = swapOutView_.lock()) row->setRightStringValue(swapFigure(memory_->pagesSwappedOut()));
    // Used swap is always shown in bytes, whatever the swaps-as-bytes setting.
    if (auto row = usedSwapView_.lock())
        row->setRightStringValue(CDP::displayTextForMemorySize(memory_->usedSwapMemory()));

    // Each top process shows its real memory size or its usage share, depending on
    // showsMemoryBySize_.
    if (auto processes = processInstrument()) {
        auto list = processes->processDescriptionsSortedByMemoryUsage();
        updateTopProcessRows(list.get(), [this](const KVXProcessDescription& entry) {
            return showsMemoryBySize_
                       ? CDP::displayTextForMemorySize(KVXProcessInstrument::realMemorySizeFromDescription(&entry))
                       : percentageFormatter_.stringFromNumber(
                             KVXProcessInstrument::memoryUsageFromDescription(&entry));
        });
    }

    // The widest category or swap row, then the widest top-process row, sets the width the menu
    // needs.
    const double neededWidth = widestRow({swapInView_, swapOutView_, usedSwapView_}, widestRow(memoryUsageViews_));
    adjustMenuWidthForNeededWidth(widestTopProcessRow(neededWidth));
}

}  // namespace vantrel
