#pragma once

// Monitor-item kinds by class name: how to build one from a strip
// configuration and at which interval it is sampled. The agent fills it from
// the topic table (registerAgentMonitorItemKinds); tests register kinds of
// their own.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXMonitorItem;

class KVXMonitorItemRegistry {
public:
    // Builds an item from a list of configuration codes; null when it cannot.
    using Factory = std::function<std::unique_ptr<KVXMonitorItem>(const KVXArray& configuration)>;

    struct Kind {
        double defaultMonitoringInterval = 1.0;
        Factory factory;
    };

    void registerKind(std::string className, double defaultMonitoringInterval, Factory factory);
    void unregisterKind(std::string_view className);
    // Null when no kind has the name.
    const Kind* kindNamed(std::string_view className) const;

private:
    std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace vantrel
