/*
 * Adds a top-processes section to a monitor item's menu and controls when the shared process
 * instrument is sampled. Opening a menu with the setting on appends the instrument after the
 * item's first instrument and takes a first reading. Closing the menu, or turning the setting off,
 * trims the instruments back to one. Each attach or detach marks the item's instruments as
 * changed, so the sampling scheduler rebuilds its list on the next tick. The rows are held weakly
 * and filled from a list the subclass passes in.
 */
#include "agent/KVXProcessListingMonitorItem.h"

#include "agent/KVXTextPairView.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXMenu.h"

namespace vantrel {

KVXProcessListingMonitorItem::KVXProcessListingMonitorItem(std::shared_ptr<KVXProcessInstrument> processes)
    : processes_(std::move(processes)) {}

KVXNumberFormatter KVXProcessListingMonitorItem::makePercentageFormatter() {
    KVXNumberFormatter f(KVXNumberFormatter::Style::Percent);
    f.setFormatWidth(4);
    f.setMaximumFractionDigits(1);
    return f;
}

KVXNumberFormatter KVXProcessListingMonitorItem::makeCountFormatter() {
    KVXNumberFormatter f(KVXNumberFormatter::Style::Decimal);
    f.setFormatWidth(5);
    f.setMaximumFractionDigits(0);
    return f;
}

std::shared_ptr<KVXProcessInstrument> KVXProcessListingMonitorItem::processInstrument() const {
    return showsProcessStatistics_ ? processes_ : nullptr;
}

void KVXProcessListingMonitorItem::attachProcessInstrument(bool attached) {
    auto& instruments = mutableMonitorInstruments();
    // Presence is judged by count alone: anything past position 0 is taken as the process
    // instrument, and detaching erases all of it.
    const bool present = instruments.size() > 1;
    // Without a process instrument nothing is attached, and the changed flag stays unset.
    if (attached == present || !processes_) return;
    if (attached)
        instruments.push_back(processes_);
    else
        instruments.erase(instruments.begin() + 1, instruments.end());
    setHasChangedInstruments(true);
}

void KVXProcessListingMonitorItem::startMeasuringProcesses() {
    attachProcessInstrument(true);
    if (!processes_) return;
    // The first reading at once, the second one interval later from the
    // sampling timer: the busiest list then shows the use while the menu is
    // open, not since the menu was last open.
    processes_->beginMeasurement();
    processes_->collectNewSample();
}

void KVXProcessListingMonitorItem::setShowsProcessStatistics(bool shows) {
    if (shows == showsProcessStatistics_) return;
    showsProcessStatistics_ = shows;
    // Turning the setting on while the menu is closed, or turning it off, only makes sure the
    // instrument is detached; measuring waits for the next opening.
    if (shows && isMenuVisible())
        startMeasuringProcesses();
    else
        attachProcessInstrument(false);
    rebuildMenu();
}

void KVXProcessListingMonitorItem::menuWillOpen(KVXMenu* menu) {
    if (showsProcessStatistics_) startMeasuringProcesses();
    // The measurement starts before the base class handles the opening.
    KVXMonitorItem::menuWillOpen(menu);
}

void KVXProcessListingMonitorItem::menuDidClose(KVXMenu* menu) {
    KVXMonitorItem::menuDidClose(menu);
    // Detached only after the base class has handled the closing.
    attachProcessInstrument(false);
}

void KVXProcessListingMonitorItem::createTopProcessRowsInMenu(KVXMenu& menu) {
    // Clears the weak references first, so that while the setting is off every row update finds no
    // view.
    topProcessViews_.fill({});
    if (!showsProcessStatistics_) return;
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Top 5 Processes"), std::nullopt, &menu);
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Label));
    for (auto& row : topProcessViews_) {
        auto view = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(std::nullopt, std::nullopt, &menu);
        view->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
        row = view;
    }
    menu.addItem(KVXMenuItem::separatorItem());
}

void KVXProcessListingMonitorItem::updateTopProcessRows(
    const KVXProcessDescriptionList* list, const std::function<std::string(const KVXProcessDescription&)>& value) {
    // Example with five ascending entries: row 0 shows entry 4, row 1 entry 3, row 2 entry 2 and
    // row 3 entry 1. Row 4 needs n of at least 6, so it stays empty and entry 0 never shows.
    const std::size_t n = list ? list->size() : 0;
    // No list yet from a table that can be read: the second reading is due.
    const bool measuring = !list && processes_ && processes_->canReceiveProcessStatistics();
    for (std::size_t r = 0; r < topProcessViews_.size(); ++r) {
        auto row = topProcessViews_[r].lock();
        // A row whose view no longer exists, such as after a rebuild or while the section is
        // absent, is skipped.
        if (!row) continue;
        if (measuring && r == 0) {
            row->setLeftStringValue(localized("Measuring..."));
            row->setRightStringValue("");
        } else if (n >= r + 2) {
            const KVXProcessDescription& entry = (*list)[n - r - 1];
            row->setLeftStringValue(KVXProcessInstrument::processNameFromDescription(&entry).value_or(""));
            row->setRightStringValue(value(entry));
        } else {
            row->setLeftStringValue("");
            row->setRightStringValue("");
        }
    }
}

double KVXProcessListingMonitorItem::widestTopProcessRow(double width) const {
    return widestRow(topProcessViews_, width);
}

}  // namespace vantrel
