/*
 * Keeps one class-wide pair of interface tables, the current read and the previous read, and every
 * KVXNetInterfaceInstrument looks them up by its device name.
 * collectNewSampleForAllActiveInterfaces reads the installed network-interface source at most once
 * per kMinimumTableReadInterval. It shifts the current table to previous and fills a new current
 * table with the interfaces that have addresses and a display name. Accumulated statistics come
 * from the current table, and per-interval statistics from its difference to the previous one.
 * Installing another source discards all tables and cached names.
 */
#include "instruments/KVXNetInterfaceInstrument.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <utility>

#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
constexpr std::string_view kClassName = "KVXNetInterfaceInstrument";
// The localized fallback format for an interface without a configured name, filled with the device
// name.
constexpr std::string_view kFallbackDisplayName = "Link '%@'";

// The class-wide tables. They belong to the source they were read from: once
// another source is installed, everything starts anew.
struct TableState {
    std::shared_ptr<KVXNetworkInterfaceSource> source;
    std::optional<KVXNetInterfaceTable> current;
    std::optional<KVXNetInterfaceTable> previous;
    // Run-loop times of the last successful read (for the throttle), and of
    // the reads that gave the current and the previous table (none for a
    // failed read).
    std::optional<double> lastReadTime;
    std::optional<double> currentReadTime;
    std::optional<double> previousReadTime;
    // Reused from read to read.
    std::vector<KVXNetInterfaceRecord> records;
    // Display names looked up once per interface (name and index); kept for
    // the interfaces of the last read only.
    std::map<std::pair<std::string, std::uint32_t>, std::optional<std::string>, std::less<>> displayNames;
};

TableState& tableState() {
    static auto* state = new TableState();  // kept until the process ends
    const auto& installed = KVXSources::current().networkInterfaces;
    // Sources are compared as pointers: a different object, or a switch to or from null, resets
    // every table, time and cached name before the new source is recorded.
    if (state->source != installed) {
        *state = TableState();
        state->source = installed;
    }
    return *state;
}

std::optional<std::string> lookUpDisplayName(std::string_view deviceName) {
    // A configured name is used even for a device name starting with "lo"; only without one does
    // the loopback rule apply.
    if (auto configured = KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(deviceName))
        return configured;
    // The loopback interface gets no substitute name, and so is not active.
    if (deviceName.starts_with("lo")) return std::nullopt;
    const std::string format =
        KVXServices::current().mainBundle->localizedString(kFallbackDisplayName, kFallbackDisplayName, "");
    return KVXStringFormat::format(format, {deviceName});
}

const std::optional<std::string>& displayNameOf(TableState& state, const KVXNetInterfaceRecord& record) {
    // Keyed by name and index, so an interface that comes back under a new index is looked up
    // again; a missing name is cached as nullopt too and is not asked for again.
    auto key = std::pair<std::string, std::uint32_t>(record.name, record.index);
    auto found = state.displayNames.find(key);
    if (found == state.displayNames.end())
        found = state.displayNames.emplace(std::move(key), lookUpDisplayName(record.name)).first;
    // The reference stays valid across later insertions into the map; it is read before
    // forgetDisplayNamesNotIn can erase the entry.
    return found->second;
}

void forgetDisplayNamesNotIn(TableState& state) {
    // A cached pair is kept only when some record of the last read has both the same index and the
    // same name; with no records, the cache empties.
    for (auto it = state.displayNames.begin(); it != state.displayNames.end();) {
        bool seen = false;
        for (const auto& record : state.records)
            if (record.index == it->first.second && record.name == it->first.first) {
                seen = true;
                break;
            }
        it = seen ? std::next(it) : state.displayNames.erase(it);
    }
}

// A counter that went down gives 0: 150 then 100 gives 0, not a wrapped value.
std::uint64_t increase(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; }
}  // namespace

void KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces() {
    TableState& state = tableState();
    const double now = KVXServices::current().runLoop->now();
    // Only successful reads set lastReadTime, so after a failed read the next call reads again at
    // once.
    if (state.lastReadTime && now - *state.lastReadTime < kMinimumTableReadInterval) return;

    // The previous table takes the current one; on the first read both start empty, so
    // per-interval statistics stay unavailable until a second read.
    if (state.current) {
        state.previous = std::move(state.current);
        state.current.emplace();
    } else {
        state.previous.emplace();
        state.current.emplace();
    }
    state.previousReadTime = state.currentReadTime;
    // Reset before reading, so a failed read leaves no current read time and
    // timeIntervalBetweenTableReads gives 0.
    state.currentReadTime.reset();

    // Without a source there is nothing to read: no interface is active.
    if (!state.source) {
        state.records.clear();
    } else {
        switch (state.source->readInterfaceTable(state.records)) {
            case KVXNetworkInterfaceSource::ReadResult::ok:
                break;
            case KVXNetworkInterfaceSource::ReadResult::countersUnreadable:
                // After a failed read the current table stays empty, so no interface is active
                // until a read succeeds, while the previous table keeps the last good one.
                KVXLog::writeLimited(kClassName, fmt::format("{}: sysctl failure\n", kClassName));
                return;
            case KVXNetworkInterfaceSource::ReadResult::addressesUnreadable:
                KVXLog::writeLimited(kClassName, fmt::format("{}: sysctl failure (stage 2)\n", kClassName));
                return;
        }
    }

    KVXNetInterfaceTable& table = *state.current;
    for (const KVXNetInterfaceRecord& record : state.records) {
        if (record.addresses.empty()) continue;  // not active
        const std::optional<std::string>& displayName = displayNameOf(state, record);
        if (!displayName) continue;  // not active
        // The table is keyed by name, so records sharing a name fill one entry: later records
        // overwrite statistics and display name, and overwrite addresses only when they have some.
        KVXNetInterfaceEntry& entry = table[record.name];
        entry.statistics = record.statistics;
        entry.displayName = *displayName;
        if (!record.addresses.ipv4.empty()) entry.ipv4Addresses = record.addresses.ipv4;
        if (!record.addresses.ipv6.empty()) {
            entry.ipv6Addresses = record.addresses.ipv6;
            // One flag word per address, whatever the source gave.
            entry.ipv6AddressFlags = record.addresses.ipv6Flags;
            // Pads with 0 or truncates: three addresses with one flag word f give f, 0, 0.
            entry.ipv6AddressFlags->resize(record.addresses.ipv6.size(), 0);
        }
    }
    // Run after the loop, so the names looked up for this read survive.
    forgetDisplayNamesNotIn(state);
    state.lastReadTime = now;
    state.currentReadTime = now;
}

std::optional<std::vector<std::string>> KVXNetInterfaceInstrument::deviceNamesOfActiveInterfaces() {
    const TableState& state = tableState();
    // None before any read was attempted, and an empty list after a failed one.
    if (!state.current) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(state.current->size());
    for (const auto& [name, entry] : *state.current) names.push_back(name);
    return names;
}

std::unique_ptr<KVXNetInterfaceInstrument> KVXNetInterfaceInstrument::instrumentForDeviceName(
    std::string_view deviceName) {
    if (deviceName.empty()) return nullptr;
    return initForDeviceName(deviceName);
}

std::unique_ptr<KVXNetInterfaceInstrument> KVXNetInterfaceInstrument::initForDeviceName(std::string_view deviceName) {
    // An instrument is made only for an interface in the current table, so a table is read first
    // if none exists yet.
    if (!tableState().current) collectNewSampleForAllActiveInterfaces();
    if (deviceName.empty()) return nullptr;
    const TableState& state = tableState();
    if (!state.current || !state.current->contains(deviceName)) return nullptr;
    return std::unique_ptr<KVXNetInterfaceInstrument>(new KVXNetInterfaceInstrument(std::string(deviceName)));
}

// Reads one interface's addresses straight from the source, outside the shared tables and their
// throttle; outputs may be null and are left untouched when false is returned.
bool KVXNetInterfaceInstrument::getReadableIPAddressesForInterfaceName(std::string_view deviceName,
                                                                       std::vector<std::string>* v4,
                                                                       std::vector<std::string>* v6,
                                                                       std::vector<std::int32_t>* v6Flags) {
    if (deviceName.empty()) return false;
    const auto& source = tableState().source;
    if (!source) return false;
    KVXNetInterfaceAddresses addresses;
    if (!source->readAddressesOfInterface(deviceName, addresses)) return false;
    addresses.ipv6Flags.resize(addresses.ipv6.size(), 0);
    if (v4) *v4 = std::move(addresses.ipv4);
    if (v6) *v6 = std::move(addresses.ipv6);
    if (v6Flags) *v6Flags = std::move(addresses.ipv6Flags);
    return true;
}

double KVXNetInterfaceInstrument::timeIntervalBetweenTableReads() {
    const TableState& state = tableState();
    // Both of the last two reads must have succeeded: reads at 10.0 and 12.5 give 2.5 seconds.
    if (!state.currentReadTime || !state.previousReadTime) return 0.0;
    return *state.currentReadTime - *state.previousReadTime;
}

std::vector<std::string_view> KVXNetInterfaceInstrument::descriptionWordsForIPv6AddressFlags(std::int32_t flags) {
    namespace Flag = KVXIPv6AddressFlag;
    static constexpr std::pair<std::int32_t, std::string_view> kWords[] = {
        {Flag::anycast, "anycast"},         {Flag::tentative, "tentative"}, {Flag::optimistic, "optimistic"},
        {Flag::duplicated, "duplicated"},   {Flag::detached, "detached"},   {Flag::deprecated, "deprecated"},
        {Flag::autoconfigured, "autoconf"}, {Flag::temporary, "temporary"}, {Flag::dynamic, "dynamic"},
        {Flag::secured, "secured"},
    };
    std::vector<std::string_view> words;
    // Words come in the table's order, one for each set bit; other bits add nothing, so 0 gives an
    // empty list.
    for (const auto& [bit, word] : kWords)
        if (flags & bit) words.push_back(word);
    return words;
}

// Any instrument's sample refreshes the shared tables for every interface.
void KVXNetInterfaceInstrument::collectNewSample() { collectNewSampleForAllActiveInterfaces(); }

// Looked up on each call, so an instrument whose interface dropped out of the last read gets null
// and empty results; the pointer lasts until the next read.
const KVXNetInterfaceEntry* KVXNetInterfaceInstrument::currentEntry() const {
    const TableState& state = tableState();
    if (!state.current) return nullptr;
    auto found = state.current->find(deviceName_);
    return found == state.current->end() ? nullptr : &found->second;
}

std::optional<std::string> KVXNetInterfaceInstrument::localizedName() const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    return entry ? entry->displayName : std::nullopt;
}

std::vector<std::string> KVXNetInterfaceInstrument::readableIPv4Addresses() const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    return entry && entry->ipv4Addresses ? *entry->ipv4Addresses : std::vector<std::string>();
}

std::vector<std::string> KVXNetInterfaceInstrument::readableIPv6Addresses() const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    return entry && entry->ipv6Addresses ? *entry->ipv6Addresses : std::vector<std::string>();
}

std::vector<std::int32_t> KVXNetInterfaceInstrument::correspondingIPv6AddressFlags() const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    return entry && entry->ipv6AddressFlags ? *entry->ipv6AddressFlags : std::vector<std::int32_t>();
}

// Totals as the source last reported them, not differences.
bool KVXNetInterfaceInstrument::getAccumulatedStatistics(KVXNetInterfaceStatistics* statistics) const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    if (!entry || !entry->statistics) return false;
    if (statistics) *statistics = *entry->statistics;
    return true;
}

// False unless the interface has statistics in both the current and the previous table; each field
// is the clamped increase between the two.
bool KVXNetInterfaceInstrument::getCurrentStatistics(KVXNetInterfaceStatistics* statistics) const {
    const KVXNetInterfaceEntry* entry = currentEntry();
    if (!entry || !entry->statistics) return false;
    const TableState& state = tableState();
    if (!state.previous) return false;
    auto before = state.previous->find(deviceName_);
    if (before == state.previous->end() || !before->second.statistics) return false;
    if (statistics) {
        const KVXNetInterfaceStatistics &now = *entry->statistics, &then = *before->second.statistics;
        statistics->packetsReceived = increase(now.packetsReceived, then.packetsReceived);
        statistics->receiveErrors = increase(now.receiveErrors, then.receiveErrors);
        statistics->bytesReceived = increase(now.bytesReceived, then.bytesReceived);
        statistics->packetsSent = increase(now.packetsSent, then.packetsSent);
        statistics->sendErrors = increase(now.sendErrors, then.sendErrors);
        statistics->bytesSent = increase(now.bytesSent, then.bytesSent);
        statistics->collisions = increase(now.collisions, then.collisions);
    }
    return true;
}

std::string KVXNetInterfaceInstrument::description() const {
    return fmt::format("<{}>: for network interface {} ('{}') IPv4: {} IPv6: {}", className(), deviceName_,
                       localizedName().value_or(""), readableIPv4Addresses(), readableIPv6Addresses());
}

}  // namespace vantrel
