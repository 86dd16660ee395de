#include "configuration/KVXTopicClassRegistry.h"

#include <stdexcept>

#include "configuration/ActivityTopic.h"
#include "configuration/DiskTopic.h"
#include "configuration/FileSystemTopic.h"
#include "configuration/MemoryTopic.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/MonitorPreviewTopic.h"
#include "configuration/NetworkTopic.h"
#include "configuration/PreferencesTopic.h"
#include "configuration/ProcessorTopic.h"
#include "configuration/SensorTopic.h"

namespace vantrel {

KVXTopicClassRegistry& KVXTopicClassRegistry::shared() {
    static auto* registry = [] {
        auto* r = new KVXTopicClassRegistry();  // lives until the process ends
        r->registerApplicationTopicClasses();
        return r;
    }();
    return *registry;
}

void KVXTopicClassRegistry::registerApplicationTopicClasses() {
    // The monitor topics show sample values in their strips.
    for (const std::string& name : applicationTopicClassNames())
        registerClass(name, [name] { return std::make_unique<MonitorPreviewTopic>(name); });
    registerClass<DiskTopic>();
    registerClass<NetworkTopic>();
    registerClass<FileSystemTopic>();
    registerClass<ActivityTopic>();
    registerClass<ProcessorTopic>();
    registerClass<MemoryTopic>();
    registerClass<SensorTopic>();
    registerClass<MenuBarLayoutTopic>();
    registerClass<PreferencesTopic>();
}

const std::vector<std::string>& KVXTopicClassRegistry::applicationTopicClassNames() {
    static const std::vector<std::string> names{
        "ProcessorTopic", "MemoryTopic",   "DiskTopic",        "NetworkTopic",       "FileSystemTopic",
        "SensorTopic",    "ActivityTopic", "PreferencesTopic", "MenuBarLayoutTopic",
    };
    return names;
}

void KVXTopicClassRegistry::registerClass(std::string_view className, Factory factory) {
    if (className.empty()) throw std::logic_error("KVXTopicClassRegistry: a topic class needs a name");
    if (!factory) throw std::logic_error("KVXTopicClassRegistry: a topic class needs a factory");
    factories_.insert_or_assign(std::string(className), std::move(factory));
}

void KVXTopicClassRegistry::registerPlainTopicClass(std::string_view className) {
    registerClass(className, [name = std::string(className)] { return std::make_unique<ConfigurationTopic>(name); });
}

bool KVXTopicClassRegistry::hasClassNamed(std::string_view className) const {
    return factories_.find(className) != factories_.end();
}

std::unique_ptr<ConfigurationTopic> KVXTopicClassRegistry::newTopicOfClassNamed(std::string_view className) const {
    const auto found = factories_.find(className);
    if (found == factories_.end()) return nullptr;
    auto topic = found->second();
    if (!topic) throw std::logic_error("KVXTopicClassRegistry: a factory made no topic");
    topic->init(pageLoader_.get());
    return topic;
}

}  // namespace vantrel
