#pragma once

// The topic classes the configuration description may name, by name. The
// shared registry knows the nine topics of the application from the start:
// until a topic has a class of its own it is a plain topic under its name,
// which already carries its switch, its strips and its settings.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicPage.h"

namespace vantrel {

class KVXTopicClassRegistry {
public:
    // Makes an instance that is not yet initialized.
    using Factory = std::function<std::unique_ptr<ConfigurationTopic>()>;

    // An empty registry.
    KVXTopicClassRegistry() = default;

    // The application's registry, holding the nine topic names.
    static KVXTopicClassRegistry& shared();
    // ProcessorTopic, MemoryTopic, DiskTopic, NetworkTopic, FileSystemTopic,
    // SensorTopic, ActivityTopic, PreferencesTopic and MenuBarLayoutTopic.
    static const std::vector<std::string>& applicationTopicClassNames();

    // Registers (or replaces) the class; an empty name or no factory is a
    // programming error.
    void registerClass(std::string_view className, Factory factory);
    template <typename Topic>
    void registerClass() {
        registerClass(Topic::kClassName, [] { return std::make_unique<Topic>(); });
    }
    // Registers the application's topic classes (as the shared registry has them).
    void registerApplicationTopicClasses();
    // Registers a plain topic under the name.
    void registerPlainTopicClass(std::string_view className);

    bool hasClassNamed(std::string_view className) const;
    // A new, initialized topic of the class; null when no class has the name.
    std::unique_ptr<ConfigurationTopic> newTopicOfClassNamed(std::string_view className) const;

    // The loader of the topics' pages (none: topics without pages).
    void setPageLoader(std::shared_ptr<KVXTopicPageLoader> loader) { pageLoader_ = std::move(loader); }
    const std::shared_ptr<KVXTopicPageLoader>& pageLoader() const { return pageLoader_; }

private:
    std::map<std::string, Factory, std::less<>> factories_;
    std::shared_ptr<KVXTopicPageLoader> pageLoader_;
};

}  // namespace vantrel
