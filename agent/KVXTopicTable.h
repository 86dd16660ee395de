#pragma once

// The agent's side of the topic catalogue: how to build the item of each
// monitor topic. A row joins the catalogue's row (name, title, item class,
// interval) with the item's factory; the rows follow the catalogue's order,
// which is the fallback activation order.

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
        Factory factory;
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
