#pragma once

// The memory item: the share of physical memory in use (numbers, graphs) and
// used and free amounts in two-line text cells; a menu with the categories of
// the chosen terminology, an optional history graph, the five largest
// processes, and swap traffic and use.

#include <array>
#include <cstdint>
#include <memory>

#include "agent/KVXProcessListingMonitorItem.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXMemoryInstrument;
class KVXGraphMenuView;
class KVXTextPairView;

class KVXMemoryMonitorItem : public KVXProcessListingMonitorItem {
public:
    KVXMemoryMonitorItem();
    KVXMemoryMonitorItem(std::shared_ptr<KVXMemoryInstrument> memory, std::shared_ptr<KVXProcessInstrument> processes);
    ~KVXMemoryMonitorItem() override;

    std::string_view className() const override { return "KVXMemoryMonitorItem"; }

    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    bool showsInactiveAsFree() const { return showsInactiveAsFree_; }
    void setShowsInactiveAsFree(bool shows);
    bool showsMemoryBySize() const { return showsMemoryBySize_; }
    void setShowsMemoryBySize(bool shows);
    bool isMemoryGraphEnabled() const { return isMemoryGraphEnabled_; }
    void setIsMemoryGraphEnabled(bool enabled);
    bool showsSwapsAsBytes() const { return showsSwapsAsBytes_; }
    void setShowsSwapsAsBytes(bool shows);
    int terminologyStyle() const { return terminologyStyle_; }
    void setTerminologyStyle(int style);

    std::shared_ptr<KVXMemoryInstrument> memoryInstrument() const;
    KVXGraphMenuView* memoryGraph() const { return memoryGraph_.get(); }

    // Used and total bytes by the terminology; both 0 for an unknown style.
    std::pair<std::uint64_t, std::uint64_t> usedAndTotal() const;

private:
    std::shared_ptr<KVXMemoryInstrument> memory_;
    std::array<std::weak_ptr<KVXTextPairView>, 5> memoryUsageViews_;
    std::weak_ptr<KVXTextPairView> swapInView_;
    std::weak_ptr<KVXTextPairView> swapOutView_;
    std::weak_ptr<KVXTextPairView> usedSwapView_;
    bool showsInactiveAsFree_ = false;
    bool showsMemoryBySize_ = false;
    bool isMemoryGraphEnabled_ = false;
    bool showsSwapsAsBytes_ = false;
    // Whether the menu was built with the compressed-memory row.
    bool showsCompressedRow_ = false;
    int terminologyStyle_ = 0;
    std::shared_ptr<KVXGraphMenuView> memoryGraph_;
    KVXNumberFormatter percentageFormatter_;
    KVXNumberFormatter countFormatter_;
};

}  // namespace vantrel
