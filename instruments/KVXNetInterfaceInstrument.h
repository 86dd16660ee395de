#pragma once

// One network interface: its display name, its IPv4 and IPv6 addresses with
// the IPv6 address flags, and its packet, byte, error and collision counters
// as totals and as amounts of the last sampling interval.
//
// All interfaces are read together into one class-wide table, at most once
// per half second on the run loop's monotonic clock however many instruments
// ask; an instrument is a view onto one interface of that table. The table
// holds the active interfaces: those with a display name, at least one
// address and counters. Interfaces without a configured name get the
// fallback "Link 'NAME'", except those whose name begins with "lo".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXNetworkInterfaceSource.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

// One interface of the table; only what is known is set.
struct KVXNetInterfaceEntry {
    std::optional<KVXNetInterfaceStatistics> statistics;
    std::optional<std::string> displayName;
    std::optional<std::vector<std::string>> ipv4Addresses;
    std::optional<std::vector<std::string>> ipv6Addresses;
    std::optional<std::vector<std::int32_t>> ipv6AddressFlags;
};

using KVXNetInterfaceTable = std::map<std::string, KVXNetInterfaceEntry, std::less<>>;

class KVXNetInterfaceInstrument : public KVXSystemInstrument {
public:
    // Reads within this many seconds of the last table read give that table.
    static constexpr double kMinimumTableReadInterval = 0.5;

    // Reads the table from the installed source unless it was read less than
    // half a second ago. A failed read logs a line and leaves the table empty
    // until the next read, which is tried at the next call.
    static void collectNewSampleForAllActiveInterfaces();
    // The device names in the current table, in name order; none before the
    // first read.
    static std::optional<std::vector<std::string>> deviceNamesOfActiveInterfaces();
    // None for an empty name; otherwise initForDeviceName.
    static std::unique_ptr<KVXNetInterfaceInstrument> instrumentForDeviceName(std::string_view deviceName);
    // Reads the table first if it was never read. None for an empty name or a
    // name that is not in the current table.
    static std::unique_ptr<KVXNetInterfaceInstrument> initForDeviceName(std::string_view deviceName);
    // The addresses of one interface, read on their own (not from the table);
    // each output is optional. False for an empty name, when the addresses
    // cannot be read, or when none belongs to the name.
    static bool getReadableIPAddressesForInterfaceName(std::string_view deviceName, std::vector<std::string>* v4,
                                                       std::vector<std::string>* v6,
                                                       std::vector<std::int32_t>* v6Flags);

    // Seconds between the reads of the previous and the current table on the
    // run loop's monotonic clock; 0 until there are two. Rates divide the
    // interval amounts by this, not by the nominal sampling interval: timers
    // fire late at times.
    static double timeIntervalBetweenTableReads();

    // The English words of the set flags named to users, in their display
    // order ("tentative", "temporary"...); empty when none is set. The words
    // are the localization keys.
    static std::vector<std::string_view> descriptionWordsForIPv6AddressFlags(std::int32_t flags);

    // The class operation: the table is shared.
    void collectNewSample() override;

    const std::string& deviceName() const { return deviceName_; }
    std::optional<std::string> localizedName() const;
    // Empty when the interface has none or is no longer in the table.
    std::vector<std::string> readableIPv4Addresses() const;
    std::vector<std::string> readableIPv6Addresses() const;
    std::vector<std::int32_t> correspondingIPv6AddressFlags() const;

    // True when the current table has the interface's counters; then copies
    // them into `statistics` when one is given.
    bool getAccumulatedStatistics(KVXNetInterfaceStatistics* statistics) const;
    // True when the current and the previous table have the interface's
    // counters; then each output counter is the increase between the two, or
    // 0 where the counter went down (the interface was created anew).
    bool getCurrentStatistics(KVXNetInterfaceStatistics* statistics) const;
    // timeIntervalBetweenTableReads.
    double timeIntervalBetweenSamples() const { return timeIntervalBetweenTableReads(); }

    std::string description() const override;
    std::string_view className() const override { return "KVXNetInterfaceInstrument"; }

private:
    explicit KVXNetInterfaceInstrument(std::string deviceName) : deviceName_(std::move(deviceName)) {}

    const KVXNetInterfaceEntry* currentEntry() const;

    std::string deviceName_;
};

}  // namespace vantrel
