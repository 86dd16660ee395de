#include "platform/qt/configuration/QtTopicPageLoader.h"

#include <optional>

#include "configuration/ConfigurationTopic.h"
#include "foundation/KVXTopicCatalogue.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"

namespace vantrel {

namespace {

// The one rule for the kind of a topic's page: the catalogue's (a page that
// is no monitor's only when its topic describes something to show), else
// what the content describes for a topic the catalogue does not know; none:
// the topic has no page.
std::optional<DescribedTopicPage::Kind> pageKindOf(const ConfigurationTopic& topic, const KVXPageContent& content) {
    if (const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowNamed(topic.className())) {
        switch (row->pageKind) {
            case KVXTopicPageKind::Device:
            case KVXTopicPageKind::Options:
                return DescribedTopicPage::Kind::Monitor;
            case KVXTopicPageKind::Layout:
                if (content.empty()) return std::nullopt;
                return DescribedTopicPage::Kind::Layout;
            case KVXTopicPageKind::General:
                if (content.empty()) return std::nullopt;
                return DescribedTopicPage::Kind::Options;
        }
    }
    if (content.showsSampleStrips) return DescribedTopicPage::Kind::Layout;
    if (!content.empty()) return DescribedTopicPage::Kind::Options;
    return std::nullopt;
}

}  // namespace

bool QtTopicPageLoader::isMonitorTopicClass(std::string_view className) {
    return KVXTopicCatalogue::isMonitorTopic(className);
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
