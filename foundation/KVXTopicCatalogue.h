#pragma once

// The topics of Vantrel, one row each, for both programs and the panel
// backends: the topic's name (it prefixes the topic's settings keys and names
// its configuration class), what users call it, whether the agent shows it as
// a monitor item, the item's class and sampling interval, the kind of page the
// configuration window gives it and the sample values its page's strips show.
// The row order is the order of the window's topic list and the agent's
// fallback activation order.
//
// This is the one place that spells a topic's name; every other source names
// the constants below.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The kind of page a topic has in the configuration window.
enum class KVXTopicPageKind {
    Device,   // a monitor with tables of devices to follow
    Options,  // a monitor with options of its own
    Layout,   // the order and scaling of the panel's strips
    General,  // the program's own options
};

// The sample values a monitor topic's page puts into its cells, so that its
// strips look like the agent's item.
struct KVXTopicPreview {
    struct TwoLines {
        std::string_view labelPattern;
        std::string_view numberPattern;
        std::string_view first;
        std::string_view second;
    };
    // For text cells of the two-line style; other text cells show `text`.
    std::optional<TwoLines> twoLines;
    std::string_view text;
    bool fillsGraphs = false;
    bool usesSecondaryGraph = false;
    std::optional<double> numericValue;
    std::optional<double> centigradeValue;
};

class KVXTopicCatalogue {
public:
    static constexpr std::string_view kProcessorTopic = "ProcessorTopic";
    static constexpr std::string_view kSensorTopic = "SensorTopic";
    static constexpr std::string_view kMemoryTopic = "MemoryTopic";
    static constexpr std::string_view kFileSystemTopic = "FileSystemTopic";
    static constexpr std::string_view kDiskTopic = "DiskTopic";
    static constexpr std::string_view kNetworkTopic = "NetworkTopic";
    static constexpr std::string_view kActivityTopic = "ActivityTopic";
    static constexpr std::string_view kMenuBarLayoutTopic = "MenuBarLayoutTopic";
    static constexpr std::string_view kPreferencesTopic = "PreferencesTopic";

    struct Row {
        std::string_view name;
        std::string_view title;  // as users call the topic ("Processor")
        bool isMonitor;          // shown by the agent as a status item
        // The agent's item class (the status item's autosave name) and its
        // sampling interval in seconds; empty and 0 for other topics.
        std::string_view monitorItemClassName;
        double defaultMonitoringInterval;
        KVXTopicPageKind pageKind;
        // Sample values for the page's strips; none for topics without samples.
        std::optional<KVXTopicPreview> preview;
    };

    static std::span<const Row> rows();
    // Null when no row has the name.
    static const Row* rowNamed(std::string_view name);
    static const Row* rowForMonitorItemClassName(std::string_view className);
    // Whether the topic is one the agent shows; false for unknown names.
    static bool isMonitorTopic(std::string_view name);
    // The names of every topic, and of the monitor topics, in row order.
    static const std::vector<std::string>& topicNames();
    static const std::vector<std::string>& monitorTopicNames();
};

}  // namespace vantrel
