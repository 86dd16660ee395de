/*
 * Follows the packet counters of network interface entries in the I/O registry. Entries are found
 * by the "IONetworkInterface" service name and are accepted only with a device name and a
 * statistics block of exactly 20 bytes. Each sample reads the entry's block again and hands the
 * received and sent packet words to KVXActivityInstrument. That base class's counter differences
 * are reduced here modulo 2^32.
 */
#include "instruments/KVXNetActivityInstrument.h"

#include <cstring>

namespace vantrel {

namespace {
constexpr std::string_view kInterfaceClass = "IONetworkInterface";

// The "IONetworkData" / "IONetworkStatsKey" / "Data" block of the entry, read
// now; null when any step is missing or of another type.
std::optional<KVXData> statisticsBlock(const KVXIORegistryEntry& entry) {
    // Each step is read from the entry now, so every call sees the current counters.
    const std::optional<KVXValue> networkData = entry.valueWithName("IONetworkData");
    if (!networkData || !networkData->isDictionary()) return std::nullopt;
    const KVXValue* statistics = networkData->find("IONetworkStatsKey");
    if (!statistics || !statistics->isDictionary()) return std::nullopt;
    const KVXValue* data = statistics->find("Data");
    if (!data || !data->isData()) return std::nullopt;
    return data->dataValue();
}
}  // namespace

std::vector<std::unique_ptr<KVXNetActivityInstrument>>
KVXNetActivityInstrument::netActivityInstrumentsForAllHardwareInterfaces() {
    std::vector<std::unique_ptr<KVXNetActivityInstrument>> instruments;
    // A failed lookup yields an empty list; entries that cannot be followed are skipped.
    if (const auto interfaces = KVXIORegistryEntry::serviceObjectsMatchingName(kInterfaceClass))
        for (const KVXIORegistryEntry& interface : *interfaces)
            if (auto instrument = initWithIORegistryEntry(interface)) instruments.push_back(std::move(instrument));
    return instruments;
}

std::unique_ptr<KVXNetActivityInstrument> KVXNetActivityInstrument::netActivityInstrumentForIdentification(
    std::string_view name) {
    if (name.empty()) return nullptr;
    const auto interfaces = KVXIORegistryEntry::serviceObjectsMatchingName(kInterfaceClass);
    if (!interfaces) return nullptr;
    for (const KVXIORegistryEntry& interface : *interfaces) {
        // The name first: only the matching interface is sampled.
        if (interface.stringValueWithName("BSD Name") != name) continue;
        // A same-named entry that cannot be followed does not end the search; the next one is
        // tried.
        if (auto instrument = initWithIORegistryEntry(interface)) return instrument;
    }
    return nullptr;
}

std::unique_ptr<KVXNetActivityInstrument> KVXNetActivityInstrument::initWithIORegistryEntry(
    const KVXIORegistryEntry& interface) {
    std::optional<std::string> name = interface.stringValueWithName("BSD Name");
    if (!name || name->empty()) return nullptr;
    const std::optional<KVXData> block = statisticsBlock(interface);
    // Checked before construction, so no instrument exists whose first read would fail.
    if (!block || block->size() != kStatisticsBlockSize) return nullptr;
    std::unique_ptr<KVXNetActivityInstrument> instrument(new KVXNetActivityInstrument(interface));
    instrument->setDeviceIdentification(std::move(*name));
    // Sampled once so the instrument starts with a counter pair.
    instrument->collectNewSample();
    return instrument;
}

std::optional<KVXActivityCounters> KVXNetActivityInstrument::countersOfStatisticsBlock(const KVXData& block) {
    if (block.size() != kStatisticsBlockSize) return std::nullopt;
    std::uint32_t words[kStatisticsBlockSize / sizeof(std::uint32_t)];
    // Copied rather than cast, so the block's bytes need no alignment; the words keep the host's
    // byte order.
    std::memcpy(words, block.data(), sizeof words);
    return KVXActivityCounters{words[0], words[2]};
}

std::optional<KVXActivityCounters> KVXNetActivityInstrument::readCounters() const {
    const std::optional<KVXData> block = statisticsBlock(deviceEntry());
    if (!block) return std::nullopt;
    return countersOfStatisticsBlock(*block);
}

void KVXNetActivityInstrument::collectNewSample() {
    if (const auto counters = readCounters())
        pushCounters(*counters);
    else
        // Nothing to count: the counters stand still, so the light goes idle
        // instead of repeating the last interval's state.
        pushCounters(currentCounters());
}

std::uint64_t KVXNetActivityInstrument::counterDifference(std::uint64_t current, std::uint64_t last) const {
    // Masking the 64-bit difference to 32 bits handles a wrap: last 0xFFFFFFFE and current 5 give
    // 7.
    return (current - last) & 0xFFFF'FFFFu;
}

}  // namespace vantrel
