#pragma once

// What the processor and memory items share: the optional "Top 5 Processes"
// section of their menus. The process table is read only while a menu that
// lists it is open (and once as it opens): the shared process instrument is
// position 1 of the item's instruments exactly then. Each opening starts a
// new measurement: a list that needs two readings (the busiest processes)
// says "Measuring..." until the sampling timer has taken the second.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "agent/KVXMonitorItem.h"
#include "instruments/KVXProcessInstrument.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXTextPairView;

class KVXProcessListingMonitorItem : public KVXMonitorItem {
public:
    bool showsProcessStatistics() const { return showsProcessStatistics_; }
    // Stores the setting; when it changes, rebuilds the menu.
    void setShowsProcessStatistics(bool shows);
    // The process instrument while the busiest processes are shown.
    std::shared_ptr<KVXProcessInstrument> processInstrument() const;

    void menuWillOpen(KVXMenu* menu) override;
    void menuDidClose(KVXMenu* menu) override;

protected:
    explicit KVXProcessListingMonitorItem(std::shared_ptr<KVXProcessInstrument> processes);

    // The section: its title, five rows and a separator (or nothing while
    // the setting is off).
    void createTopProcessRowsInMenu(KVXMenu& menu);
    // Row r shows the entry n - r - 1 of the ascending list while n - r is at
    // least 2 (so the first entry is never shown), else nothing. Without a
    // list while the process table can be read, the first row says
    // "Measuring..." and the others nothing.
    void updateTopProcessRows(const KVXProcessDescriptionList* list,
                              const std::function<std::string(const KVXProcessDescription&)>& value);
    // The widest optimum width of the rows, at least `width`.
    double widestTopProcessRow(double width) const;

    // Percent style, at least 4 characters, at most one fraction digit.
    static KVXNumberFormatter makePercentageFormatter();
    // Decimal style, at least 5 characters, no fraction digits.
    static KVXNumberFormatter makeCountFormatter();

private:
    void attachProcessInstrument(bool attached);
    // Attaches the process instrument and takes the first reading of a new measurement.
    void startMeasuringProcesses();

    std::shared_ptr<KVXProcessInstrument> processes_;
    bool showsProcessStatistics_ = false;
    std::array<std::weak_ptr<KVXTextPairView>, 5> topProcessViews_;
};

}  // namespace vantrel
