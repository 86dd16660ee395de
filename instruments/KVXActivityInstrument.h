#pragma once

// The activity light of one device: two counters sampled at every tick (a
// disk's read and write operations, an interface's received and sent
// packets) and the state they give for the last interval: idle, mostly
// receiving (reading), mostly sending (writing), or, for a disk, asleep.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "instruments/KVXIORegistryEntry.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

struct KVXActivityCounters {
    std::uint64_t receiveCount = 0;  // disk: read operations; interface: packets received
    std::uint64_t sendCount = 0;     // disk: write operations; interface: packets sent
    bool operator==(const KVXActivityCounters&) const = default;
};

class KVXActivityInstrument : public KVXSystemInstrument {
public:
    enum ActivityState : std::int64_t { Idle = 0, Receiving = 1, Sending = 2, Asleep = 3 };

    // Null without an entry; otherwise an instrument on it with both counter
    // pairs at zero.
    static std::unique_ptr<KVXActivityInstrument> initWithIORegistryEntry(const KVXIORegistryEntry* entry);

    // The state of the last interval: Sending when the send counter moved by
    // more than the receive counter, else Receiving when the receive counter
    // moved, else Idle.
    virtual std::int64_t currentActivity() const;

    const std::string& deviceIdentification() const { return deviceIdentification_; }
    void setDeviceIdentification(std::string identification) { deviceIdentification_ = std::move(identification); }
    const KVXIORegistryEntry& deviceEntry() const { return deviceEntry_; }

    // Each pair is read and replaced as a whole.
    KVXActivityCounters currentCounters() const;
    void setCurrentCounters(KVXActivityCounters counters);
    KVXActivityCounters lastCounters() const;
    void setLastCounters(KVXActivityCounters counters);

    // "<CLASS>: for device IDENTIFICATION".
    std::string description() const override;
    std::string_view className() const override { return "KVXActivityInstrument"; }

protected:
    explicit KVXActivityInstrument(const KVXIORegistryEntry& entry) : deviceEntry_(entry) {}

    // How far a counter moved from `last` to `current`. The base takes the
    // plain unsigned difference; kinds whose counters wrap or restart
    // answer otherwise.
    virtual std::uint64_t counterDifference(std::uint64_t current, std::uint64_t last) const;
    // The current pair becomes the last one and `counters` the current one,
    // in one step.
    void pushCounters(KVXActivityCounters counters);

private:
    std::string deviceIdentification_;
    KVXIORegistryEntry deviceEntry_;
    mutable std::mutex countersLock_;
    KVXActivityCounters currentCounters_;
    KVXActivityCounters lastCounters_;
};

}  // namespace vantrel
