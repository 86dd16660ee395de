/*
 * Keeps the whole catalogue in one constant table, built at compile time from per-topic preview
 * constants, and answers every lookup by scanning that table from the first row. The row pointers
 * handed out point into the static array, so they stay valid for the whole run. isMonitorTopic
 * goes through rowNamed. The two name lists are built from the table on their first call and then
 * cached, so later calls return the same vector.
 */
#include "foundation/KVXTopicCatalogue.h"

namespace vantrel {

namespace {

using Kind = KVXTopicPageKind;
using Lines = KVXTopicPreview::TwoLines;
using Catalogue = KVXTopicCatalogue;

// The share a sample number, bar or pie shows.
constexpr double kSampleFraction = 0.634;

// Previews are filled by position in the member order of KVXTopicPreview: two-line patterns, text,
// fillsGraphs, usesSecondaryGraph, numeric value, centigrade value. The processor gives a sample
// fraction and the sensor a temperature, never both.
constexpr KVXTopicPreview kProcessorPreview{std::nullopt, "CPU", true, false, kSampleFraction, std::nullopt};
constexpr KVXTopicPreview kSensorPreview{std::nullopt, "TMP", true, false, std::nullopt, 56.3};
// The two-line texts hold a tab-separated label, number and unit. Memory and volumes differ only
// in the unit and in whether their graphs fill.
constexpr KVXTopicPreview kMemoryPreview{
    Lines{"W:", " 999", "\tU:\t338\tMB", "\tF:\t174\tMB"}, "MEM", true, false, kSampleFraction, std::nullopt};
constexpr KVXTopicPreview kFileSystemPreview{
    Lines{"W:", " 999", "\tU:\t338\tGB", "\tF:\t174\tGB"}, "VOL", false, false, kSampleFraction, std::nullopt};
// Disks and network draw a secondary graph and carry no single numeric value.
constexpr KVXTopicPreview kDiskPreview{
    Lines{"W:", " 99", "\tR:\t20\tMB/s", "\tW:\t15\tMB/s"}, "HD", true, true, std::nullopt, std::nullopt};
constexpr KVXTopicPreview kNetworkPreview{
    Lines{"W:", " 99", "\tI:\t20\tMB/s", "\tO:\t15\tMB/s"}, "NET", true, true, std::nullopt, std::nullopt};

// Rows name their topics through the header constants, so a lookup by constant matches by value.
// The two non-monitor rows carry an empty class name and a 0 interval. Activity has a monitor item
// but no preview.
constexpr Catalogue::Row kRows[] = {
    {Catalogue::kProcessorTopic, "Processor", true, "KVXCPUMonitorItem", 1.0, Kind::Options, kProcessorPreview},
    {Catalogue::kSensorTopic, "Sensors", true, "KVXSensorMonitorItem", 5.0, Kind::Options, kSensorPreview},
    {Catalogue::kMemoryTopic, "Memory", true, "KVXMemoryMonitorItem", 1.0, Kind::Options, kMemoryPreview},
    {Catalogue::kFileSystemTopic, "Volumes", true, "KVXVolumeMonitorItem", 1.0, Kind::Device, kFileSystemPreview},
    {Catalogue::kDiskTopic, "Disks", true, "KVXDiskMonitorItem", 1.0, Kind::Device, kDiskPreview},
    {Catalogue::kNetworkTopic, "Network", true, "KVXNetMonitorItem", 1.0, Kind::Device, kNetworkPreview},
    {Catalogue::kActivityTopic, "Activity", true, "KVXActivityMonitorItem", 0.25, Kind::Device, std::nullopt},
    {Catalogue::kMenuBarLayoutTopic, "Panel Layout", false, "", 0.0, Kind::Layout, std::nullopt},
    {Catalogue::kPreferencesTopic, "General", false, "", 0.0, Kind::General, std::nullopt},
};

// Copies each name into an owned string so the cached lists hold no views. With monitorsOnly true
// the layout and general rows are skipped, giving seven names instead of nine.
std::vector<std::string> namesOfRows(bool monitorsOnly) {
    std::vector<std::string> names;
    for (const Catalogue::Row& row : kRows)
        if (row.isMonitor || !monitorsOnly) names.emplace_back(row.name);
    return names;
}

}  // namespace

// A view over the static array itself, with all nine rows in table order.
std::span<const KVXTopicCatalogue::Row> KVXTopicCatalogue::rows() { return kRows; }

// Exact, case-sensitive comparison that returns the first match.
const KVXTopicCatalogue::Row* KVXTopicCatalogue::rowNamed(std::string_view name) {
    for (const Row& row : kRows)
        if (row.name == name) return &row;
    return nullptr;
}

const KVXTopicCatalogue::Row* KVXTopicCatalogue::rowForMonitorItemClassName(std::string_view className) {
    // Without this check an empty class name would match the layout row, whose class name is
    // empty.
    if (className.empty()) return nullptr;
    for (const Row& row : kRows)
        if (row.monitorItemClassName == className) return &row;
    return nullptr;
}

bool KVXTopicCatalogue::isMonitorTopic(std::string_view name) {
    const Row* row = rowNamed(name);
    return row && row->isMonitor;
}

const std::vector<std::string>& KVXTopicCatalogue::topicNames() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::vector<std::string> names = namesOfRows(false);
    return names;
}

const std::vector<std::string>& KVXTopicCatalogue::monitorTopicNames() {
    static const std::vector<std::string> names = namesOfRows(true);
    return names;
}

}  // namespace vantrel
