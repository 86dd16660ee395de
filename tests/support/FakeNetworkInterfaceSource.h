#pragma once

// An interface-table source whose readings a test sets, and a scope that
// installs one as the source in force.

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "instruments/KVXNetworkInterfaceSource.h"

namespace vantrel {
// Counters in test failures, by name.
void PrintTo(const KVXNetInterfaceStatistics& statistics, std::ostream* out);
}  // namespace vantrel

namespace vantrel::test {

class FakeNetworkInterfaceSource : public KVXNetworkInterfaceSource {
public:
    // Each table read takes the next queued result (with `interfaces` as
    // they are then); with none queued, it succeeds.
    ReadResult readInterfaceTable(std::vector<KVXNetInterfaceRecord>& out) override;
    // The addresses of the named entry of `interfaces`; false when
    // `addressesReadable` is off or the entry has none.
    bool readAddressesOfInterface(std::string_view name, KVXNetInterfaceAddresses& addresses) override;

    // The entry with this name, added (with no counters and no addresses)
    // when missing.
    KVXNetInterfaceRecord& interface(std::string_view name, std::uint32_t index = 0);
    void remove(std::string_view name);

    std::vector<KVXNetInterfaceRecord> interfaces;
    std::deque<ReadResult> queuedResults;
    bool addressesReadable = true;
    int tableReads = 0;
    int addressReads = 0;
};

// Installs a fresh fake as the interface source for the scope's lifetime.
class InstalledNetworkInterfaceSource {
public:
    InstalledNetworkInterfaceSource();
    ~InstalledNetworkInterfaceSource();
    InstalledNetworkInterfaceSource(const InstalledNetworkInterfaceSource&) = delete;
    InstalledNetworkInterfaceSource& operator=(const InstalledNetworkInterfaceSource&) = delete;

    FakeNetworkInterfaceSource* operator->() const { return source.get(); }

    std::shared_ptr<FakeNetworkInterfaceSource> source = std::make_shared<FakeNetworkInterfaceSource>();

private:
    std::shared_ptr<KVXNetworkInterfaceSource> previous_;
};

}  // namespace vantrel::test
