/*
 * Turns process-table readings into two short ranked lists, one by processor share and one by
 * memory share, held as shared immutable lists that readers may keep while newer ones replace
 * them. collectNewSample reads the table at most once a second on the run loop's clock.
 * computeRecords then turns the raw entries into shares against the previous reading, kept sorted
 * by pid, and publish ranks them. takeProcessTable sends ready-made records through the same
 * publish step. beginMeasurement forgets the previous reading, so the next sample yields no
 * processor list. Descriptions are dictionaries keyed "Name", "CPUUsage", "MemoryUsage" and
 * "ResidentSize", read back through the static accessors.
 */
#include "instruments/KVXProcessInstrument.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/CDP.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXUTF8.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
double now() { return KVXServices::current().runLoop->now(); }

// NaN, infinities, zero and negative values all become 0, e.g. a processor-time counter that went
// backward.
double finiteShare(double share) { return std::isfinite(share) && share > 0 ? share : 0.0; }

// The name with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string displayableName(std::string_view name) {
    std::string out;
    // Each pass copies the valid prefix and replaces exactly one following byte, so "a\xFFb"
    // becomes "a", U+FFFD, "b". A truncated sequence at the end is replaced byte by byte.
    while (!name.empty()) {
        bool restIsIncomplete = false;
        const std::size_t valid = validUTF8Prefix(name, restIsIncomplete);
        out.append(name.substr(0, valid));
        if (valid == name.size()) break;
        out.append(encodeUTF8(0xFFFD));
        name.remove_prefix(valid + 1);
    }
    return out;
}

KVXProcessDescription descriptionOf(const KVXProcessRecord& record) {
    // The resident size is clamped to the largest long long so that the signed value stays
    // nonnegative.
    const std::uint64_t maximum = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    return KVXProcessDescription{
        {"Name", KVXValue(displayableName(record.name))},
        {"CPUUsage", KVXValue(record.cpuUsage)},
        {"MemoryUsage", KVXValue(record.memoryUsage)},
        {"ResidentSize", KVXValue(static_cast<long long>(std::min(record.residentSize, maximum)))},
    };
}

// The `count` records with the largest `share`, as descriptions in ascending
// order. Reorders `records`.
std::shared_ptr<const KVXProcessDescriptionList> largestAscending(std::vector<KVXProcessRecord>& records,
                                                                  double KVXProcessRecord::*share, std::size_t count) {
    // The count is bounded by the number of records. partial_sort puts the largest first, and
    // equal shares rank the lower pid higher. The loop then runs backward so the list ends with
    // the largest: shares 0.2, 0.5, 0.1 with count 2 sort to 0.5, 0.2 and give [0.2, 0.5].
    count = std::min(count, records.size());
    std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count), records.end(),
                      [share](const KVXProcessRecord& a, const KVXProcessRecord& b) {
                          return a.*share > b.*share || (a.*share == b.*share && a.pid < b.pid);
                      });
    auto list = std::make_shared<KVXProcessDescriptionList>();
    list->reserve(count);
    for (std::size_t i = count; i-- > 0;) list->push_back(descriptionOf(records[i]));
    return list;
}

double number(const KVXProcessDescription& description, std::string_view key) {
    auto it = description.find(key);
    // A missing key reads as 0.
    return it == description.end() ? 0.0 : it->second.doubleValue();
}

std::string percentage(double share) { return fmt::format("{:.1f} %", share * 100.0); }
}  // namespace

KVXProcessInstrument::KVXProcessInstrument()
    : KVXProcessInstrument(KVXSources::current().processTable, KVXSources::current().memoryStatistics) {}

KVXProcessInstrument::KVXProcessInstrument(std::shared_ptr<KVXProcessTableSource> source,
                                           std::shared_ptr<KVXMemoryStatisticsSource> memory)
    : source_(std::move(source)), memory_(std::move(memory)) {}

std::shared_ptr<KVXProcessInstrument> KVXProcessInstrument::sharedProcessInstrument() {
    // The instance is allocated on the heap and never deleted, so it outlives static destruction;
    // the function-local static creates it once.
    static auto* instance = new std::shared_ptr<KVXProcessInstrument>(std::make_shared<KVXProcessInstrument>());
    return *instance;
}

bool KVXProcessInstrument::canReceiveProcessStatistics() const { return source_ && source_->canReadProcessTable(); }

void KVXProcessInstrument::beginMeasurement() {
    // With no previous reading and no last time, the next collectNewSample reads at once and
    // publishes no processor list.
    previous_.clear();
    previousTimeSinceBoot_.reset();
    lastProcessTableTime_.reset();
    processDescriptionsSortedByCPUUsage_.reset();
}

void KVXProcessInstrument::collectNewSample() {
    if (!canReceiveProcessStatistics()) return;
    // Within one second of the last successful publish this returns without reading. Failed or
    // empty reads leave the time unset, so the next call tries again.
    if (lastProcessTableTime_ && now() - *lastProcessTableTime_ < 1.0) return;
    if (!source_->readProcessTable(reading_) || reading_.processes.empty()) return;
    // Physical memory is queried until a nonzero value is obtained and then kept.
    if (physicalMemory_ == 0 && memory_) physicalMemory_ = memory_->physicalMemory();
    const bool withProcessorShares = computeRecords();
    if (publish(records_, withProcessorShares)) lastProcessTableTime_ = now();
}

bool KVXProcessInstrument::computeRecords() {
    const double time = reading_.timeSinceBoot;
    // An interval needs a previous reading with an earlier boot time. An equal or later previous
    // time gives none, so every processor share is 0 and publish leaves the processor list null.
    const bool hasInterval = previousTimeSinceBoot_ && time > *previousTimeSinceBoot_;
    const double interval = hasInterval ? time - *previousTimeSinceBoot_ : 0.0;
    records_.resize(reading_.processes.size());
    for (std::size_t i = 0; i < reading_.processes.size(); ++i) {
        const KVXProcessTableEntry& entry = reading_.processes[i];
        KVXProcessRecord& record = records_[i];
        record.pid = entry.pid;
        record.name = entry.name;
        record.residentSize = entry.residentBytes;
        record.memoryUsage =
            physicalMemory_ > 0
                ? finiteShare(static_cast<double>(entry.residentBytes) / static_cast<double>(physicalMemory_))
                : 0.0;
        // The processor time used since the previous reading, over the time
        // between the readings. A process that was not there then (or whose id
        // now belongs to another process) started in between: it counts from
        // its start. Without a previous reading there is no share.
        if (!hasInterval) {
            record.cpuUsage = 0.0;
            continue;
        }
        // previous_ is sorted by pid, so lower_bound finds the entry. A pid matches only with the
        // same start time; otherwise it now belongs to another process.
        auto before = std::lower_bound(previous_.begin(), previous_.end(), entry.pid,
                                       [](const PreviousUse& use, std::int64_t pid) { return use.pid < pid; });
        const bool seenBefore =
            before != previous_.end() && before->pid == entry.pid && before->startTime == entry.startTime;
        if (seenBefore) {
            // Example: 0.3 s of processor time within a 1.5 s interval gives 0.2.
            record.cpuUsage = finiteShare((entry.processorTime - before->processorTime) / interval);
        } else {
            // A new process is measured over its whole life: 2 s used in the 4 s since its start
            // gives 0.5.
            const double lifetime = time - entry.startTime;
            record.cpuUsage = lifetime > 0 ? finiteShare(entry.processorTime / lifetime) : 0.0;
        }
    }
    // The previous reading is rebuilt only after every record is computed, because the lookups
    // above read the old one.
    previous_.clear();
    for (const KVXProcessTableEntry& entry : reading_.processes)
        previous_.push_back({entry.pid, entry.startTime, entry.processorTime});
    std::sort(previous_.begin(), previous_.end(),
              [](const PreviousUse& a, const PreviousUse& b) { return a.pid < b.pid; });
    previousTimeSinceBoot_ = time;
    return hasInterval;
}

bool KVXProcessInstrument::takeProcessTable(std::vector<KVXProcessRecord> records) {
    // Shares given from outside are cleaned the same way as computed ones, and the processor list
    // is always published for them.
    for (KVXProcessRecord& record : records) {
        record.cpuUsage = finiteShare(record.cpuUsage);
        record.memoryUsage = finiteShare(record.memoryUsage);
    }
    return publish(records, true);
}

bool KVXProcessInstrument::publish(std::vector<KVXProcessRecord>& records, bool withProcessorShares) {
    // An empty list keeps the earlier lists and count and returns false, so collectNewSample
    // records no time.
    if (records.empty()) return false;
    numberOfProcesses_ = records.size();
    // Without processor shares the processor list becomes null and is described as "none". Each
    // publish makes new list objects, so readers holding an earlier list keep it unchanged.
    processDescriptionsSortedByCPUUsage_ =
        withProcessorShares ? largestAscending(records, &KVXProcessRecord::cpuUsage, kListedProcesses) : nullptr;
    processDescriptionsSortedByMemoryUsage_ =
        largestAscending(records, &KVXProcessRecord::memoryUsage, kListedProcesses);
    return true;
}

std::string KVXProcessInstrument::description() const {
    std::string text = fmt::format("{}: process table readable: {} processes: {} physical memory: {}\n", className(),
                                   canReceiveProcessStatistics() ? "yes" : "no", numberOfProcesses_,
                                   CDP::displayTextForMemorySize(physicalMemory_));
    auto list = [&text](const char* title, const std::shared_ptr<const KVXProcessDescriptionList>& descriptions,
                        bool bySize) {
        text += title;
        if (!descriptions) {
            text += " none\n";
            return;
        }
        // The lists are ascending, so reverse iteration prints the largest first. Entries are
        // separated by commas and a newline follows the last one.
        for (auto it = descriptions->rbegin(); it != descriptions->rend(); ++it) {
            text += fmt::format(" {} {}", processNameFromDescription(&*it).value_or(""),
                                percentage(bySize ? memoryUsageFromDescription(&*it) : cpuUsageFromDescription(&*it)));
            if (bySize) text += fmt::format(" {}", CDP::displayTextForMemorySize(realMemorySizeFromDescription(&*it)));
            text += it + 1 == descriptions->rend() ? "\n" : ",";
        }
    };
    list("busiest since the previous reading:", processDescriptionsSortedByCPUUsage_, false);
    list("largest:", processDescriptionsSortedByMemoryUsage_, true);
    return text;
}

std::optional<std::string> KVXProcessInstrument::processNameFromDescription(const KVXProcessDescription* description) {
    if (!description) return std::nullopt;
    auto it = description->find("Name");
    if (it == description->end()) return std::nullopt;
    return it->second.stringValue();
}

double KVXProcessInstrument::cpuUsageFromDescription(const KVXProcessDescription* description) {
    // Null gives -1, apart from the 0 a missing key gives.
    return description ? number(*description, "CPUUsage") : -1.0;
}

double KVXProcessInstrument::memoryUsageFromDescription(const KVXProcessDescription* description) {
    return description ? number(*description, "MemoryUsage") : -1.0;
}

std::uint64_t KVXProcessInstrument::realMemorySizeFromDescription(const KVXProcessDescription* description) {
    // Null gives the largest value, while a missing key gives 0.
    if (!description) return std::numeric_limits<std::uint64_t>::max();
    auto it = description->find("ResidentSize");
    return it == description->end() ? 0 : static_cast<std::uint64_t>(it->second.integerValue());
}

}  // namespace vantrel
