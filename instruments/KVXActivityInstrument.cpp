/*
 * Holds a current and a last counter pair for one device under a single mutex and derives an
 * activity state from how far they moved. Sampling code feeds pushCounters, which moves current
 * into last and stores the new pair in one locked step. currentActivity copies both pairs under
 * the lock and measures each move through the virtual counterDifference, so subclasses can change
 * how a move is measured. Every getter and setter takes the lock, so a pair is never seen
 * half-written.
 */
#include "instruments/KVXActivityInstrument.h"

#include <fmt/format.h>

namespace vantrel {

std::unique_ptr<KVXActivityInstrument> KVXActivityInstrument::initWithIORegistryEntry(const KVXIORegistryEntry* entry) {
    // Uses plain new because the constructor is protected.
    if (!entry) return nullptr;
    return std::unique_ptr<KVXActivityInstrument>(new KVXActivityInstrument(*entry));
}

std::uint64_t KVXActivityInstrument::counterDifference(std::uint64_t current, std::uint64_t last) const {
    // The difference is taken modulo 2^64: last 2^64−3 and current 2 give 5.
    return current - last;
}

std::int64_t KVXActivityInstrument::currentActivity() const {
    KVXActivityCounters current, last;
    {
        // Both pairs are copied under one lock, so they come from the same moment; the comparison
        // then runs unlocked.
        std::lock_guard lock(countersLock_);
        current = currentCounters_;
        last = lastCounters_;
    }
    const std::uint64_t receive = counterDifference(current.receiveCount, last.receiveCount);
    const std::uint64_t send = counterDifference(current.sendCount, last.sendCount);
    // Receive 3 and send 5 give Sending; receive 5 and send 5 give Receiving; both 0 give Idle.
    if (send > receive) return Sending;  // send > receive implies that the send counter moved
    if (receive != 0) return Receiving;
    return Idle;
}

KVXActivityCounters KVXActivityInstrument::currentCounters() const {
    std::lock_guard lock(countersLock_);
    return currentCounters_;
}

void KVXActivityInstrument::setCurrentCounters(KVXActivityCounters counters) {
    std::lock_guard lock(countersLock_);
    currentCounters_ = counters;
}

KVXActivityCounters KVXActivityInstrument::lastCounters() const {
    std::lock_guard lock(countersLock_);
    return lastCounters_;
}

void KVXActivityInstrument::setLastCounters(KVXActivityCounters counters) {
    std::lock_guard lock(countersLock_);
    lastCounters_ = counters;
}

void KVXActivityInstrument::pushCounters(KVXActivityCounters counters) {
    std::lock_guard lock(countersLock_);
    // The old current pair is saved before it is overwritten.
    lastCounters_ = currentCounters_;
    currentCounters_ = counters;
}

std::string KVXActivityInstrument::description() const {
    return fmt::format("<{}>: for device {}", className(), deviceIdentification_);
}

}  // namespace vantrel
