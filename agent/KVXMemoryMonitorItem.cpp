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

// Category rows of each terminology, in menu order.
const std::vector<const char*>& categoryLabels(int style) {
    static const std::vector<const char*> unix = {"Reserved:", "Active:", "Inactive:", "Free:", "Physical:"};
    static const std::vector<const char*> mavericks = {"Apps:", "File Cache:", "Wired:", "Compressed:", "Free:"};
    static const std::vector<const char*> yosemite = {"Apps:", "Wired:", "Compressed:", "File Cache:", "Free:"};
    static const std::vector<const char*> none;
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
    if (memory_) mutableMonitorInstruments().push_back(memory_);
    setHasChangedInstruments(true);
}

KVXMemoryMonitorItem::~KVXMemoryMonitorItem() = default;

void KVXMemoryMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) {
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
             item.setTerminologyStyle(static_cast<std::int8_t>(value.integerValue()));
         }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

void KVXMemoryMonitorItem::setShowsInactiveAsFree(bool shows) {
    showsInactiveAsFree_ = shows;
    updateInterface();
}

void KVXMemoryMonitorItem::setShowsMemoryBySize(bool shows) {
    showsMemoryBySize_ = shows;
    updateInterface();
}

void KVXMemoryMonitorItem::setIsMemoryGraphEnabled(bool enabled) {
    if (enabled == isMemoryGraphEnabled_) return;
    isMemoryGraphEnabled_ = enabled;
    rebuildMenu();
}

void KVXMemoryMonitorItem::setShowsSwapsAsBytes(bool shows) {
    if (shows == showsSwapsAsBytes_) return;
    showsSwapsAsBytes_ = shows;
    rebuildMenu();
}

void KVXMemoryMonitorItem::setTerminologyStyle(int style) {
    if (style == terminologyStyle_) return;
    terminologyStyle_ = style;
    rebuildMenu();
}

std::shared_ptr<KVXMemoryInstrument> KVXMemoryMonitorItem::memoryInstrument() const {
    if (monitorInstruments().empty()) return nullptr;
    return std::dynamic_pointer_cast<KVXMemoryInstrument>(monitorInstruments()[0]);
}

std::pair<std::uint64_t, std::uint64_t> KVXMemoryMonitorItem::usedAndTotal() const {
    if (!memory_) return {0, 0};
    switch (terminologyStyle_) {
        case 0: {
            const std::uint64_t total =
                memory_->activeMemory() + memory_->inactiveMemory() + memory_->wiredMemory() + memory_->freeMemory();
            std::uint64_t used = memory_->activeMemory() + memory_->wiredMemory();
            if (!showsInactiveAsFree_) used += memory_->inactiveMemory();
            return {used, total};
        }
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
    memoryUsageViews_.fill({});
    const auto& labels = categoryLabels(terminologyStyle_);
    for (std::size_t i = 0; i < labels.size(); ++i)
        memoryUsageViews_[i] =
            addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(labels[i]), std::nullopt, &menu);
    menu.addItem(KVXMenuItem::separatorItem());

    if (isMemoryGraphEnabled_) {
        // Every rebuild starts the graph empty.
        memoryGraph_ = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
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
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

void KVXMemoryMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    if (!memory_) return;
    const auto [used, total] = usedAndTotal();
    // An unknown terminology has no total: the share shows as empty (0).
    // Overlapping figures can add up to more than the total: the share is then
    // full and nothing is free.
    const double share = KVXMemoryInstrument::usedShare(used, total);
    const std::uint64_t freeBytes = KVXMemoryInstrument::remainingMemory(total, used);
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
    if (memoryGraph_) memoryGraph_->addNewValue(share);

    if (!menuItems || !isMenuVisible()) return;
    std::vector<std::uint64_t> categories;
    switch (terminologyStyle_) {
        case 0:
            categories = {memory_->wiredMemory(), memory_->activeMemory(), memory_->inactiveMemory(),
                          memory_->freeMemory(), memory_->physicalMemory()};
            break;
        case 1:
            categories = {memory_->applicationMemory(), memory_->fileCacheMemory(), memory_->wiredMemory(),
                          memory_->compressedMemory(), freeBytes};
            break;
        case 2:
            categories = {memory_->applicationMemoryYosemite(), memory_->wiredMemory(), memory_->compressedMemory(),
                          memory_->cacheMemory(), freeBytes};
            break;
        default:
            break;
    }
    for (std::size_t i = 0; i < categories.size(); ++i)
        if (auto row = memoryUsageViews_[i].lock())
            row->setRightStringValue(CDP::displayTextForMemorySize(categories[i]));

    if (auto row = swapInView_.lock())
        row->setRightStringValue(
            showsSwapsAsBytes_ ? CDP::displayTextForMemorySize(memory_->pageSize() * memory_->accumulatedPageIns())
                               : countFormatter_.stringFromNumber(static_cast<double>(memory_->accumulatedPageIns())));
    if (auto row = swapOutView_.lock())
        row->setRightStringValue(
            showsSwapsAsBytes_ ? CDP::displayTextForMemorySize(memory_->pageSize() * memory_->accumulatedPageOuts())
                               : countFormatter_.stringFromNumber(static_cast<double>(memory_->accumulatedPageOuts())));
    if (auto row = usedSwapView_.lock())
        row->setRightStringValue(CDP::displayTextForMemorySize(memory_->usedSwapMemory()));

    if (auto processes = processInstrument()) {
        auto list = processes->processDescriptionsSortedByMemoryUsage();
        updateTopProcessRows(list.get(), [this](const KVXProcessDescription& entry) {
            return showsMemoryBySize_
                       ? CDP::displayTextForMemorySize(KVXProcessInstrument::realMemorySizeFromDescription(&entry))
                       : percentageFormatter_.stringFromNumber(
                             KVXProcessInstrument::memoryUsageFromDescription(&entry));
        });
    }

    const double neededWidth = widestRow({swapInView_, swapOutView_, usedSwapView_}, widestRow(memoryUsageViews_));
    adjustMenuWidthForNeededWidth(widestTopProcessRow(neededWidth));
}

}  // namespace vantrel
