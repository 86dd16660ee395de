#pragma once

// The topic classes the configuration description may name, by name. The
// shared registry knows every topic of the catalogue from the start: a
// monitor topic without a class of its own is a preview topic under its name,
// which already carries its switch, its strips and its settings.

#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // The application's registry, holding every topic of the catalogue.
    static KVXTopicClassRegistry& shared();
    // The catalogue's topic names, in its order.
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

    // The topics the description lists, in its order: an element with "Items"
    // becomes a group of the topics built from them, any other an instance of
    // the class its "Class" names, titled with its localized "Title". An
    // element that is no dictionary, or names a class the registry lacks, is
    // logged and makes its whole level none. No array: none.
    std::optional<ConfigurationTopic::TopicList> topicHierarchyForConfigurationDescription(
        const KVXValue* description) const;

    // The loader of the topics' pages (none: topics without pages).
    void setPageLoader(std::shared_ptr<KVXTopicPageLoader> loader) { pageLoader_ = std::move(loader); }
    const std::shared_ptr<KVXTopicPageLoader>& pageLoader() const { return pageLoader_; }

private:
    std::map<std::string, Factory, std::less<>> factories_;
    std::shared_ptr<KVXTopicPageLoader> pageLoader_;
};

}  // namespace vantrel
