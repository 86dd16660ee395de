/*
 * Interface readings come from a public list that a test edits with interface() and remove();
 * table-read results can be queued, and both kinds of read are counted.
 * InstalledNetworkInterfaceSource swaps the fake into the current sources for its lifetime and
 * then puts back whatever was there before.
 */
#include "tests/support/FakeNetworkInterfaceSource.h"

#include <algorithm>

#include "instruments/KVXSources.h"

namespace vantrel {
// Lets googletest print the statistics field by field in failure messages; it must sit in the
// type's namespace to be found.
void PrintTo(const KVXNetInterfaceStatistics& s, std::ostream* out) {
    *out << "{packets in " << s.packetsReceived << ", errors in " << s.receiveErrors << ", bytes in " << s.bytesReceived
         << ", packets out " << s.packetsSent << ", errors out " << s.sendErrors << ", bytes out " << s.bytesSent
         << ", collisions " << s.collisions << "}";
}
}  // namespace vantrel

namespace vantrel::test {

KVXNetworkInterfaceSource::ReadResult FakeNetworkInterfaceSource::readInterfaceTable(
    std::vector<KVXNetInterfaceRecord>& out) {
    ++tableReads;
    ReadResult result = ReadResult::ok;
    if (!queuedResults.empty()) {
        result = queuedResults.front();
        queuedResults.pop_front();
    }
    // A failed read hands back an empty table rather than the current entries.
    out = result == ReadResult::ok ? interfaces : std::vector<KVXNetInterfaceRecord>();
    return result;
}

bool FakeNetworkInterfaceSource::readAddressesOfInterface(std::string_view name, KVXNetInterfaceAddresses& addresses) {
    // Counted before any check, so refused reads count too.
    ++addressReads;
    if (!addressesReadable) return false;
    auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& r) { return r.name == name; });
    if (found == interfaces.end() || found->addresses.empty()) return false;
    addresses = found->addresses;
    return true;
}

KVXNetInterfaceRecord& FakeNetworkInterfaceSource::interface(std::string_view name, std::uint32_t index) {
    auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& r) { return r.name == name; });
    // An existing entry is returned as it is, and `index` applies only to a new one. The reference
    // lasts until `interfaces` next grows or shrinks.
    if (found != interfaces.end()) return *found;
    interfaces.push_back({std::string(name), index, {}, {}});
    return interfaces.back();
}

void FakeNetworkInterfaceSource::remove(std::string_view name) {
    std::erase_if(interfaces, [&](const auto& r) { return r.name == name; });
}

InstalledNetworkInterfaceSource::InstalledNetworkInterfaceSource()
    : previous_(KVXSources::current().networkInterfaces) {
    KVXSources::current().networkInterfaces = source;
}

InstalledNetworkInterfaceSource::~InstalledNetworkInterfaceSource() {
    KVXSources::current().networkInterfaces = previous_;
}

}  // namespace vantrel::test
