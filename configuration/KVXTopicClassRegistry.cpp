/*
 * Maps topic class names to factories and turns the configuration description into a tree of
 * topics. The shared registry is filled once, on first use: first a preview factory for each
 * monitor name of the catalogue, then the dedicated classes, which replace any factory already
 * under their name. New topics are initialized with the page loader set at the moment they are
 * made.
 */
#include "configuration/KVXTopicClassRegistry.h"

#include <fmt/format.h>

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
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXTopicCatalogue.h"

namespace vantrel {

KVXTopicClassRegistry& KVXTopicClassRegistry::shared() {
    // The function-local static runs this once, even with concurrent first calls, and the registry
    // is never deleted.
    static auto* registry = [] {
        auto* r = new KVXTopicClassRegistry();  // lives until the process ends
        r->registerApplicationTopicClasses();
        return r;
    }();
    return *registry;
}

void KVXTopicClassRegistry::registerApplicationTopicClasses() {
    // Every monitor topic shows sample values in its strips; the classes
    // below replace the plain preview where a topic does more.
    for (const std::string& name : KVXTopicCatalogue::monitorTopicNames())
        registerClass(name, [name] { return std::make_unique<MonitorPreviewTopic>(name); });
    // These come after the previews, so where a class's name equals a monitor name,
    // insert_or_assign keeps the dedicated factory.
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
    return KVXTopicCatalogue::topicNames();
}

void KVXTopicClassRegistry::registerClass(std::string_view className, Factory factory) {
    if (className.empty()) throw std::logic_error("KVXTopicClassRegistry: a topic class needs a name");
    if (!factory) throw std::logic_error("KVXTopicClassRegistry: a topic class needs a factory");
    factories_.insert_or_assign(std::string(className), std::move(factory));
}

void KVXTopicClassRegistry::registerPlainTopicClass(std::string_view className) {
    // The name is copied into the lambda because the string_view may not outlive this call.
    registerClass(className, [name = std::string(className)] { return std::make_unique<ConfigurationTopic>(name); });
}

bool KVXTopicClassRegistry::hasClassNamed(std::string_view className) const {
    return factories_.find(className) != factories_.end();
}

std::unique_ptr<ConfigurationTopic> KVXTopicClassRegistry::newTopicOfClassNamed(std::string_view className) const {
    const auto found = factories_.find(className);
    if (found == factories_.end()) return nullptr;
    auto topic = found->second();
    // A factory that yields null is a programming error, unlike an unknown name, which only
    // answers null.
    if (!topic) throw std::logic_error("KVXTopicClassRegistry: a factory made no topic");
    topic->init(pageLoader_.get());
    return topic;
}

std::optional<ConfigurationTopic::TopicList> KVXTopicClassRegistry::topicHierarchyForConfigurationDescription(
    const KVXValue* description) const {
    constexpr std::string_view kLogName = ConfigurationTopic::kClassName;
    if (!description || !description->isArray()) return std::nullopt;
    ConfigurationTopic::TopicList topics;
    topics.reserve(description->arrayValue().size());
    for (const KVXValue& element : description->arrayValue()) {
        if (!element.isDictionary()) {
            KVXLog::write(fmt::format("{}: malformed entry in static description: dictionary expected, found {}.\n",
                                      kLogName, KVXLog::excerpt(element.description())));
            // One bad entry discards the whole level, including topics already built at it.
            return std::nullopt;
        }
        std::unique_ptr<ConfigurationTopic> topic;
        if (const KVXValue* items = element.find("Items")) {
            // A group; its "Class" is not used. Items that fail to build leave
            // it without children, a leaf.
            topic = std::make_unique<ConfigurationTopic>();
            topic->init(pageLoader_.get());
            // A failed child level is not passed up: the group stays, childless, and its siblings
            // are still built. For example, a group whose items name one unknown class ends up a
            // leaf.
            if (auto children = topicHierarchyForConfigurationDescription(items))
                topic->setChildren(std::move(*children));
        } else {
            const KVXValue* named = element.find("Class");
            // An element without "Class" looks up the empty name, which registerClass never
            // accepts, so it always fails below.
            const std::string className = named ? named->stringValue() : std::string();
            topic = newTopicOfClassNamed(className);
            if (!topic) {
                // For a "Class" value that is not a string, the log shows the value's description.
                const std::string shown = named && !named->isString() ? named->description() : className;
                KVXLog::write(
                    fmt::format("{}: implementation for class '{}' is missing.\n", kLogName, KVXLog::excerpt(shown)));
                return std::nullopt;
            }
        }
        const KVXValue* title = element.find("Title");
        const std::string text = title ? title->stringValue() : std::string();
        // Only a present "Title" is passed through the main bundle's localization, as both key and
        // fallback; no "Title" leaves the title empty.
        topic->setDisplayTitle(title ? KVXServices::current().mainBundle->localizedString(text, text, "") : text);
        topics.push_back(std::move(topic));
    }
    return topics;
}

}  // namespace vantrel
