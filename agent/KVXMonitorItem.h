#pragma once

// One status item of the agent with everything it shows, as the agent's
// controller drives it: the instruments it reads, the sampling tick, the
// settings it understands and its place in the status bar.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXUserDefaultHandler.h"
#include "foundation/KVXValue.h"
#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXSystemInstrument;

class KVXMonitorItem : public KVXUserDefaultHandler {
public:
    KVXMonitorItem() = default;
    ~KVXMonitorItem() override = default;
    KVXMonitorItem(const KVXMonitorItem&) = delete;
    KVXMonitorItem& operator=(const KVXMonitorItem&) = delete;

    // The kind's class name, as the topic table and the settings name it.
    virtual std::string_view className() const = 0;

    // The instruments this item reads, in order.
    const std::vector<std::shared_ptr<KVXSystemInstrument>>& monitorInstruments() const { return monitorInstruments_; }
    bool hasChangedInstruments() const { return hasChangedInstruments_; }
    void setHasChangedInstruments(bool changed) { hasChangedInstruments_ = changed; }

    // The sampling tick: put the latest values into the strip and menu.
    virtual void updateInterface() = 0;
    // Leaves the status bar.
    virtual void unlinkFromMenu() = 0;

    // The status item's menu, for sliding between open menus.
    virtual void openAttachedMenu() = 0;
    virtual void closeAttachedMenu() = 0;
    // The status item's frame on screen, where known.
    virtual std::optional<KVXRect> statusItemScreenFrame() const = 0;

protected:
    std::vector<std::shared_ptr<KVXSystemInstrument>>& mutableMonitorInstruments() { return monitorInstruments_; }

private:
    std::vector<std::shared_ptr<KVXSystemInstrument>> monitorInstruments_;
    bool hasChangedInstruments_ = false;
};

}  // namespace vantrel
