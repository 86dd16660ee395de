/*
 * Adds one IONetworkInterface record for each folder of /sys/class/net that has an ifindex, placed
 * under the record of its device folder. Each record also gets a live property that reads traffic
 * counters from /proc/net/dev when asked. parseStatisticsBlock turns the interface's line of that
 * file into a 20-byte block of five 32-bit counters. The builder and the live properties both read
 * through a LinuxSysfsTree for the chosen root, and each live property holds its own copy of that
 * tree.
 */
#include "platform/linux/LinuxNetRegistryProvider.h"

#include <cstring>

#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
using Scan = LinuxTextScanner;

// The statistics block read now from /proc/net/dev, as long as the interface
// is still the one the entry was built for.
class NetLiveProperties : public KVXIORegistryLiveProperties {
public:
    NetLiveProperties(const LinuxSysfsTree& tree, std::string folder, std::string name,
                      std::optional<std::uint64_t> interfaceIndex)
        : tree_(tree), folder_(std::move(folder)), name_(std::move(name)), interfaceIndex_(interfaceIndex) {}

    void addCurrentValues(KVXDictionary& properties) override {
        // If the interface's ifindex no longer matches, or cannot be read, nothing is reported; a
        // name reused by a newer interface thus never shows that interface's counters.
        const auto index = tree_.readNumber(folder_ + "/ifindex");
        if (!index || index != interfaceIndex_) return;
        auto text = tree_.readBytes("/proc/net/dev");
        if (!text) return;
        auto block = LinuxNetRegistryProvider::parseStatisticsBlock(*text, name_);
        if (!block) return;
        // The block nests as IONetworkData, then IONetworkStatsKey, then Data.
        properties["IONetworkData"] = KVXDictionary{{"IONetworkStatsKey", KVXDictionary{{"Data", std::move(*block)}}}};
    }

private:
    LinuxSysfsTree tree_;
    std::string folder_;
    std::string name_;
    std::optional<std::uint64_t> interfaceIndex_;
};
}  // namespace

LinuxNetRegistryProvider::LinuxNetRegistryProvider(std::string root) : tree_(std::move(root)) {}

std::optional<KVXData> LinuxNetRegistryProvider::parseStatisticsBlock(std::string_view text,
                                                                      std::string_view interfaceName) {
    // An empty name would otherwise match any line whose part before the colon is blank.
    if (interfaceName.empty()) return std::nullopt;
    while (!text.empty()) {
        std::string_view line = Scan::nextLine(text);
        auto parts = Scan::splitAt(line, ':');
        // The interface name is the text before the colon, trimmed of the padding /proc/net/dev
        // uses.
        if (!parts || Scan::trim(parts->first) != interfaceName) continue;
        // bytes packets errs drop fifo frame compressed multicast (in), then
        // bytes packets errs drop fifo colls carrier compressed (out).
        std::string_view rest = parts->second;
        std::uint64_t field[16];
        for (std::uint64_t& value : field) {
            auto number = Scan::parseDecimal(Scan::nextField(rest));
            // A matching line that lacks any of the 16 numbers ends the search with nullopt; later
            // lines are not tried.
            if (!number) return std::nullopt;
            value = *number;
        }
        // Packets in, errors in, packets out, errors out and collisions, each cut to its low 32
        // bits: 5000000000 packets becomes 705032704.
        const std::uint32_t words[5] = {static_cast<std::uint32_t>(field[1]), static_cast<std::uint32_t>(field[2]),
                                        static_cast<std::uint32_t>(field[9]), static_cast<std::uint32_t>(field[10]),
                                        static_cast<std::uint32_t>(field[13])};
        KVXData block(sizeof words);
        // The five words are copied in host byte order.
        std::memcpy(block.data(), words, sizeof words);
        return block;
    }
    return std::nullopt;
}

void LinuxNetRegistryProvider::buildSubtree(std::vector<KVXIORegistryRecord>& records) {
    // One set shared by every interface of this build and passed to addFolderRecords.
    std::unordered_set<std::string> seen;
    for (const std::string& name : tree_.folderEntries("/sys/class/net")) {
        const auto folder = tree_.canonicalPath("/sys/class/net/" + name);
        if (!folder) continue;
        const auto interfaceIndex = tree_.readNumber(*folder + "/ifindex");
        if (!interfaceIndex) continue;  // not an interface folder
        const auto device = tree_.canonicalPath(*folder + "/device");
        // The parent is the interface's device folder or, when it has none, the folder holding the
        // interface folder.
        const std::string parentKey = tree_.addFolderRecords(
            device ? std::string_view(*device) : LinuxSysfsTree::parentOf(*folder), records, seen);
        KVXIORegistryRecord record;
        // The key joins the canonical folder and the ifindex, as in
        // "/sys/devices/virtual/net/lo#1", so an interface recreated under the same name gets a
        // new key.
        record.key = *folder + "#" + std::to_string(*interfaceIndex);
        record.parentKey = parentKey;
        record.className = "IONetworkInterface";
        record.name = name;
        record.properties["IOClass"] = "IONetworkInterface";
        record.properties["BSD Name"] = name;
        // The live property records this ifindex, which addCurrentValues later compares against
        // the current one.
        record.liveProperties = std::make_shared<NetLiveProperties>(tree_, *folder, name, interfaceIndex);
        records.push_back(std::move(record));
    }
}

}  // namespace vantrel
