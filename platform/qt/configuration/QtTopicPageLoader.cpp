#include "platform/qt/configuration/QtTopicPageLoader.h"

#include <array>
#include <optional>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"

namespace vantrel {

namespace {

constexpr std::array<std::string_view, 7> kMonitorTopicClasses = {
    "ProcessorTopic", "MemoryTopic", "DiskTopic", "NetworkTopic", "FileSystemTopic", "SensorTopic", "ActivityTopic",
};

// The one rule for the kind of a topic's page; none: the topic has no page.
std::optional<DescribedTopicPage::Kind> pageKindOf(const ConfigurationTopic& topic, const KVXPageContent& content) {
    if (QtTopicPageLoader::isMonitorTopicClass(topic.className())) return DescribedTopicPage::Kind::Monitor;
    if (content.showsSampleStrips) return DescribedTopicPage::Kind::Layout;
    if (!content.empty()) return DescribedTopicPage::Kind::Options;
    return std::nullopt;
}

}  // namespace

bool QtTopicPageLoader::isMonitorTopicClass(std::string_view className) {
    for (const std::string_view name : kMonitorTopicClasses)
        if (name == className) return true;
    return false;
}

std::unique_ptr<KVXTopicPage> QtTopicPageLoader::loadPageForTopic(ConfigurationTopic& owner) {
    KVXPageContent content = owner.pageContent();
    const std::optional<DescribedTopicPage::Kind> kind = pageKindOf(owner, content);
    if (!kind) return nullptr;
    auto page = std::make_unique<DescribedTopicPage>(owner, *kind, std::move(content));
    MenuBarSimulatorWidget* layoutStrip = page->layoutStrip();
    MenuBarSimulatorWidget* palette = page->palette();
    return std::make_unique<QtTopicPage>(std::move(page), layoutStrip, palette);
}

}  // namespace vantrel
