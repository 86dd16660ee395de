/*
 * Shows processor load in the menu bar, either as one set of cells for the total load or with the
 * configured cells repeated per processor. Its menu holds user, system, nice and idle rows,
 * optional per-processor graphs, top processes, a process count and the uptime. The CPU load
 * instrument is the item's only monitor instrument. The per-processor flags and the graph slots
 * are sized once, at construction, from the active CPU count. The last configuration codes are
 * kept so that switching per-processor display can rebuild the strip, and menu rows are held
 * weakly and filled on each tick only while the menu is visible.
 */
#include "agent/KVXCPUMonitorItem.h"

#include <fmt/format.h>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "agent/KVXTimeUtilities.h"
#include "foundation/KVXProgramLocator.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXProcessInstrument.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
constexpr double kStandardFontSize = 14.0;

// The desktop system monitors, most common first.
const std::vector<std::string> kSystemMonitors = {"gnome-system-monitor", "plasma-systemmonitor", "ksysguard",
                                                  "xfce4-taskmanager",    "mate-system-monitor",  "lxtask"};
}  // namespace

KVXCPUMonitorItem::KVXCPUMonitorItem()
    : KVXCPUMonitorItem(KVXCPULoadInstrument::sharedCPULoadInstrument(),
                        KVXProcessInstrument::sharedProcessInstrument()) {}

KVXCPUMonitorItem::KVXCPUMonitorItem(std::shared_ptr<KVXCPULoadInstrument> cpu,
                                     std::shared_ptr<KVXProcessInstrument> processes)
    : KVXProcessListingMonitorItem(std::move(processes)),
      cpu_(std::move(cpu)),
      percentageFormatter_(makePercentageFormatter()),
      countFormatter_(makeCountFormatter()) {
    // A null instrument gives zero processors, so no flags or graphs exist and updates return at
    // once.
    cpuCount_ = cpu_ ? cpu_->activeCPUCount() : 0;
    isDetailGraphEnabled_.assign(cpuCount_, false);
    cpuGraphs_.resize(cpuCount_);
    // cpuInstrument reads entry 0 of this list, so the CPU instrument must be the first pushed.
    if (cpu_) mutableMonitorInstruments().push_back(cpu_);
    setHasChangedInstruments(true);
}

KVXCPUMonitorItem::~KVXCPUMonitorItem() = default;

bool KVXCPUMonitorItem::initWithCellConfiguration(const KVXArray& configuration) {
    // These codes are kept so setShowsIndividualLoadsInBar can rebuild the strip later.
    lastConfigurationCodes_ = configuration;
    return KVXMonitorItem::initWithCellConfiguration(configuration);
}

void KVXCPUMonitorItem::createNewMenuBarCellsWithConfigurationCodes(const KVXArray& codes) {
    lastConfigurationCodes_ = codes;
    if (!showsIndividualLoadsInBar_) {
        KVXMonitorItem::createNewMenuBarCellsWithConfigurationCodes(codes);
        return;
    }
    KVXMenuBarView* view = menuBarView();
    if (!view) return;
    for (std::size_t n = view->countOfMenuBarCells(); n > 0; --n) view->removeMenuBarCellAtIndex(0);
    // Each processor gets a full copy of the codes. For example, with codes [text, graph] and 2
    // processors, the strip is "P 1", graph, "P 2", graph. "{:>2}" pads the number, giving "P 1"
    // but "P10".
    for (std::uint64_t n = 1; n <= cpuCount_; ++n) {
        for (const KVXValue& code : codes) {
            if (!code.isString()) continue;
            auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(code.stringValue());
            // Unknown codes are skipped for every processor alike, so each processor still gets
            // the same number of cells.
            if (!cell) continue;
            // Labels name their processor; other cells are set up as usual.
            visitCell(*cell, {.text = [n](KVXTextMenuBarCell& text) { text.setStringValue(fmt::format("P{:>2}", n)); },
                              .other = [this](KVXMenuBarCell& other) { customizeNewMenuBarCell(other); }});
            view->addMenuBarCell(std::move(cell));
        }
    }
}

void KVXCPUMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) {
    visitCell(cell, {.text = [](KVXTextMenuBarCell& text) { text.setStringValue("CPU"); },
                     .graph = [](KVXGraphMenuBarCell& graph) { graph.setCapacity(30); }});
}

void KVXCPUMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXCPUMonitorItem;
    static constexpr std::array<SettingRoute<Item>, 3> kSettings{{
        {&KVXSettingsSchema::kShowIndividualCPUs,
         [](Item& item, const KVXValue& value) { item.setShowsIndividualLoadsInBar(value.boolValue()); }},
        {&KVXSettingsSchema::kShowTopProcesses,
         [](Item& item, const KVXValue& value) { item.setShowsProcessStatistics(value.boolValue()); }},
        // One flag per processor; processors beyond the list are off.
        {&KVXSettingsSchema::kShowCPUGraphs,
         [](Item& item, const KVXValue& value) {
             // A short list turns the rest off. For example, with 4 processors and [true, false],
             // only processor 0 gets a graph.
             const KVXArray& flags = value.arrayValue();
             for (std::uint64_t i = 0; i < item.cpuCount_; ++i)
                 item.setIsDetailGraphEnabledForProcessorAtIndex(i < flags.size() && flags[i].boolValue(), i);
         }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

void KVXCPUMonitorItem::setShowsIndividualLoadsInBar(bool shows) {
    showsIndividualLoadsInBar_ = shows;
    // A copy is passed because the callee overwrites lastConfigurationCodes_ with its argument.
    const KVXArray codes = lastConfigurationCodes_;
    createNewMenuBarCellsWithConfigurationCodes(codes);
}

bool KVXCPUMonitorItem::isDetailGraphEnabledForProcessorAtIndex(std::uint64_t index) const {
    return index < cpuCount_ && isDetailGraphEnabled_[index];
}

void KVXCPUMonitorItem::setIsDetailGraphEnabledForProcessorAtIndex(bool enabled, std::uint64_t index) {
    // Out-of-range indexes and unchanged flags return early, so the menu is rebuilt only on a real
    // change.
    if (index >= cpuCount_ || isDetailGraphEnabled_[index] == enabled) return;
    isDetailGraphEnabled_[index] = enabled;
    rebuildMenu();
}

std::shared_ptr<KVXCPULoadInstrument> KVXCPUMonitorItem::cpuInstrument() const {
    if (monitorInstruments().empty()) return nullptr;
    // The result is null when there is no instrument, or when the first one is not a CPU load
    // instrument.
    return std::dynamic_pointer_cast<KVXCPULoadInstrument>(monitorInstruments()[0]);
}

KVXGraphMenuView* KVXCPUMonitorItem::graphForProcessorAtIndex(std::uint64_t index) const {
    return index < cpuCount_ ? cpuGraphs_[index].get() : nullptr;
}

void KVXCPUMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Process Load"), std::nullopt, &menu);
    title->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
    // The row order matches the loads array that updateInterfaceMenuBarMenuItems fills.
    const char* loads[] = {"User:", "System:", "Nice:", "Idle:"};
    for (std::size_t i = 0; i < 4; ++i)
        cpuLoadViews_[i] =
            addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(loads[i]), std::nullopt, &menu);
    menu.addItem(KVXMenuItem::separatorItem());

    bool addedGraph = false;
    for (std::uint64_t i = 0; i < cpuCount_; ++i) {
        if (!isDetailGraphEnabled_[i]) {
            cpuGraphs_[i].reset();  // its history goes with it
            continue;
        }
        std::string label = localized("Processor %llu");
        if (auto at = label.find("%llu"); at != std::string::npos) label.replace(at, 4, std::to_string(i + 1));
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(label, std::nullopt, &menu);
        // An existing graph is reused, so its history survives menu rebuilds while its flag stays
        // on.
        if (!cpuGraphs_[i]) {
            auto graph = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
            graph->setWidthSizable(true);
            graph->setHorizontalOffsets(20);
            graph->setCapacity(30);
            cpuGraphs_[i] = graph;
        }
        menu.addItem(KVXMenuItem::itemWithView(cpuGraphs_[i]));
        addedGraph = true;
    }
    if (addedGraph) menu.addItem(KVXMenuItem::separatorItem());

    createTopProcessRowsInMenu(menu);
    if (showsProcessStatistics())
        processCountView_ =
            addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Processes:"), std::nullopt, &menu);
    else
        processCountView_.reset();

    addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Active since:"), std::nullopt, &menu);
    uptimeView_ = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(std::nullopt, std::nullopt, &menu);
    menu.addItem(KVXMenuItem::separatorItem());

    auto monitor = KVXMenuItem::itemWithTitle(localized("Launch Activity Monitor"), [this] { openActivityMonitor(); });
    // The entry is disabled when none of the listed monitors is found.
    monitor->setEnabled(!systemMonitorPath().empty());
    menu.addItem(monitor);
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

void KVXCPUMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    if (!cpu_) return;
    const double total = cpu_->totalLoadForAllProcessors();
    setItemSummary("CPU", compactPercentage(total), total, "Processor: %@",
                   {percentageFormatter_.stringFromNumber(total)});
    if (menuBar && menuBarView()) {
        KVXMenuBarView& view = *menuBarView();
        const std::size_t cells = view.countOfMenuBarCells();
        if (showsIndividualLoadsInBar_) {
            if (cpuCount_ == 0) return;
            // Each processor owns an equal share of the cells. For example, 8 cells and 4
            // processors give 2 cells each, so processor 2 uses cells 4 and 5. With fewer cells
            // than processors the share is 0 and nothing is set.
            const std::size_t perProcessor = cells / cpuCount_;
            for (std::uint64_t p = 0; p < cpuCount_ && perProcessor > 0; ++p) {
                const CellHandlers load = fractionHandlers(cpu_->totalLoadForProcessorAtIndex(p));
                for (std::size_t k = 0; k < perProcessor; ++k)
                    visitCell(*view.menuBarCellAtIndex(p * perProcessor + k), load);
            }
        } else {
            forEachCell(fractionHandlers(total));
        }
        view.refreshCells();
    }
    // Graphs are fed on every tick, even with the menu closed, so their history has no gaps.
    for (std::uint64_t p = 0; p < cpuCount_; ++p)
        if (cpuGraphs_[p]) cpuGraphs_[p]->addNewValue(cpu_->totalLoadForProcessorAtIndex(p));

    if (!menuItems || !isMenuVisible()) return;
    const double user = cpu_->totalLoadForOperationMode(0);
    const double system = cpu_->totalLoadForOperationMode(1);
    const double nice = cpu_->totalLoadForOperationMode(3);
    // Operation modes 0, 1 and 3 are read, and idle is the remainder. For example, 0.2, 0.1 and
    // 0.05 leave 0.65 idle.
    const double loads[] = {user, system, nice, 1.0 - user - system - nice};
    for (std::size_t i = 0; i < 4; ++i)
        if (auto row = cpuLoadViews_[i].lock())
            row->setRightStringValue(percentageFormatter_.stringFromNumber(loads[i]));
    if (auto uptime = uptimeView_.lock())
        uptime->setRightStringValue(
            KVXTimeUtilities::localizedTextRepresentationForTimeInterval(cpu_->timeIntervalSinceSystemStart()));

    if (auto processes = processInstrument()) {
        auto list = processes->processDescriptionsSortedByCPUUsage();
        updateTopProcessRows(list.get(), [this](const KVXProcessDescription& entry) {
            return percentageFormatter_.stringFromNumber(KVXProcessInstrument::cpuUsageFromDescription(&entry));
        });
        if (auto count = processCountView_.lock())
            count->setRightStringValue(
                countFormatter_.stringFromNumber(static_cast<double>(processes->numberOfProcesses())));
    }

    // The menu is widened to the widest of the uptime, count, load and top-process rows.
    const double neededWidth = widestRow({uptimeView_, processCountView_}, widestRow(cpuLoadViews_));
    adjustMenuWidthForNeededWidth(widestTopProcessRow(neededWidth));
}

std::string KVXCPUMonitorItem::systemMonitorPath() { return KVXProgramLocator::findFirstProgram(kSystemMonitors); }

bool KVXCPUMonitorItem::openActivityMonitor() {
    const std::string path = systemMonitorPath();
    // Returns false when no monitor program is found or when the launch fails.
    return !path.empty() && KVXServices::current().workspace->launchProgram(path, {});
}

}  // namespace vantrel
