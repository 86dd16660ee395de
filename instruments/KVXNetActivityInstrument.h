#pragma once

// The activity light of one network interface: packets received and sent,
// words 0 and 2 of the interface entry's 20-byte statistics block
// ("IONetworkData" / "IONetworkStatsKey" / "Data": five unsigned 32-bit words
// in the host's order: packets in, errors in, packets out, errors out,
// collisions).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "instruments/KVXActivityInstrument.h"

namespace vantrel {

class KVXNetActivityInstrument : public KVXActivityInstrument {
public:
    static constexpr std::size_t kStatisticsBlockSize = 20;

    // One instrument for every interface entry that can be followed, in
    // registry order.
    static std::vector<std::unique_ptr<KVXNetActivityInstrument>> netActivityInstrumentsForAllHardwareInterfaces();
    // The instrument of the interface with this device name; null for an
    // empty name or when no interface that can be followed has it.
    static std::unique_ptr<KVXNetActivityInstrument> netActivityInstrumentForIdentification(std::string_view name);
    // An instrument on the interface entry, sampled once; null unless the
    // entry has a device name ("BSD Name") and a statistics block of exactly
    // 20 bytes.
    static std::unique_ptr<KVXNetActivityInstrument> initWithIORegistryEntry(const KVXIORegistryEntry& interface);

    // Reads the block now; a block that is missing or not 20 bytes long
    // freezes the counters (the last pair becomes the current one, so the
    // light goes idle).
    void collectNewSample() override;

    // Words 0 and 2 of a 20-byte block; none for any other size.
    static std::optional<KVXActivityCounters> countersOfStatisticsBlock(const KVXData& block);

    std::string_view className() const override { return "KVXNetActivityInstrument"; }

protected:
    // The words are 32 bits wide: a counter that passed 2^32 - 1 and started
    // again from 0 moved by the difference modulo 2^32.
    std::uint64_t counterDifference(std::uint64_t current, std::uint64_t last) const override;

private:
    using KVXActivityInstrument::KVXActivityInstrument;

    std::optional<KVXActivityCounters> readCounters() const;
};

}  // namespace vantrel
