#pragma once

// The agent's topics, one row each: the topic name the configuration
// application uses (it prefixes the topic's settings keys), the monitor-item
// class that shows the topic, the class's sampling interval and how to build
// an item. The row order is the fallback activation order. A kind that is not
// built yet has a row without a factory, so its topic still names its keys but
// is never activated.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXMonitorItem;

class KVXTopicTable {
public:
    // Builds an item from a list of configuration codes; null when it cannot.
    using Factory = std::unique_ptr<KVXMonitorItem> (*)(const KVXArray& configuration);

    struct Row {
        std::string_view topicName;
        std::string_view monitorItemClassName;
        double defaultMonitoringInterval;
        Factory factory;         // null while the kind is not built
        std::string_view title;  // what users call the topic ("Processor")
    };

    static std::span<const Row> rows();
    // Null when no row has the name.
    static const Row* rowForTopicName(std::string_view topic);
    static const Row* rowForMonitorItemClassName(std::string_view className);
    // The topic names in row order.
    static const std::vector<std::string>& topicNames();
};

}  // namespace vantrel
