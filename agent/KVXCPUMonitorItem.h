#pragma once

// The processor item: load as one strip (or one strip per processor), and a
// menu with the load by kind, per-processor history graphs, the five busiest
// processes, the process count, the time since start and the system monitor.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "agent/KVXProcessListingMonitorItem.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXCPULoadInstrument;
class KVXGraphMenuView;
class KVXTextPairView;

class KVXCPUMonitorItem : public KVXProcessListingMonitorItem {
public:
    // The shared instruments, or given ones (tests).
    KVXCPUMonitorItem();
    KVXCPUMonitorItem(std::shared_ptr<KVXCPULoadInstrument> cpu, std::shared_ptr<KVXProcessInstrument> processes);
    ~KVXCPUMonitorItem() override;

    std::string_view className() const override { return "KVXCPUMonitorItem"; }

    bool initWithCellConfiguration(const KVXArray& configuration) override;
    void createNewMenuBarCellsWithConfigurationCodes(const KVXArray& codes) override;
    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    bool showsIndividualLoadsInBar() const { return showsIndividualLoadsInBar_; }
    void setShowsIndividualLoadsInBar(bool shows);
    bool isDetailGraphEnabledForProcessorAtIndex(std::uint64_t index) const;
    void setIsDetailGraphEnabledForProcessorAtIndex(bool enabled, std::uint64_t index);

    std::uint64_t cpuCount() const { return cpuCount_; }
    std::shared_ptr<KVXCPULoadInstrument> cpuInstrument() const;
    KVXGraphMenuView* graphForProcessorAtIndex(std::uint64_t index) const;

    // Starts the desktop's system monitor; false when none is installed.
    bool openActivityMonitor();
    // The desktop's system monitor program, or empty.
    static std::string systemMonitorPath();

private:
    std::shared_ptr<KVXCPULoadInstrument> cpu_;
    std::vector<bool> isDetailGraphEnabled_;
    std::vector<std::shared_ptr<KVXGraphMenuView>> cpuGraphs_;
    std::array<std::weak_ptr<KVXTextPairView>, 4> cpuLoadViews_;
    std::weak_ptr<KVXTextPairView> processCountView_;
    std::weak_ptr<KVXTextPairView> uptimeView_;
    bool showsIndividualLoadsInBar_ = false;
    std::uint64_t cpuCount_ = 0;
    KVXNumberFormatter percentageFormatter_;
    KVXNumberFormatter countFormatter_;
    KVXArray lastConfigurationCodes_;
};

}  // namespace vantrel
