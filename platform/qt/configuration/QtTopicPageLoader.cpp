#include "platform/qt/configuration/QtTopicPageLoader.h"

#include <array>

#include "configuration/ConfigurationTopic.h"
#include "configuration/MemoryTopic.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/PreferencesTopic.h"
#include "configuration/ProcessorTopic.h"
#include "configuration/SensorTopic.h"
#include "platform/qt/configuration/MemoryTopicPage.h"
#include "platform/qt/configuration/MenuBarLayoutTopicPage.h"
#include "platform/qt/configuration/MonitorTopicPage.h"
#include "platform/qt/configuration/PreferencesTopicPage.h"
#include "platform/qt/configuration/ProcessorTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/SensorTopicPage.h"

namespace vantrel {

namespace {
constexpr std::array<std::string_view, 7> kMonitorTopicClasses = {
    "ProcessorTopic", "MemoryTopic", "DiskTopic", "NetworkTopic", "FileSystemTopic", "SensorTopic", "ActivityTopic",
};
}  // namespace

bool QtTopicPageLoader::isMonitorTopicClass(std::string_view className) {
    for (const std::string_view name : kMonitorTopicClasses)
        if (name == className) return true;
    return false;
}

std::unique_ptr<KVXTopicPage> QtTopicPageLoader::loadPageForTopic(ConfigurationTopic& owner) {
    if (isMonitorTopicClass(owner.className())) {
        // The simple topics add their options to the monitor page.
        std::unique_ptr<MonitorTopicPage> page;
        if (auto* processor = dynamic_cast<ProcessorTopic*>(&owner))
            page = std::make_unique<ProcessorTopicPage>(*processor);
        else if (auto* memory = dynamic_cast<MemoryTopic*>(&owner))
            page = std::make_unique<MemoryTopicPage>(*memory);
        else if (auto* sensor = dynamic_cast<SensorTopic*>(&owner))
            page = std::make_unique<SensorTopicPage>(*sensor);
        else
            page = std::make_unique<MonitorTopicPage>(owner);
        MenuBarSimulatorWidget* layoutStrip = &page->layoutStrip();
        MenuBarSimulatorWidget* palette = &page->palette();
        return std::make_unique<QtTopicPage>(std::move(page), layoutStrip, palette);
    }
    if (auto* layoutTopic = dynamic_cast<MenuBarLayoutTopic*>(&owner)) {
        auto page = std::make_unique<MenuBarLayoutTopicPage>(*layoutTopic);
        MenuBarSimulatorWidget* layoutStrip = &page->layoutStrip();
        MenuBarSimulatorWidget* palette = &page->palette();
        return std::make_unique<QtTopicPage>(std::move(page), layoutStrip, palette);
    }
    if (auto* preferencesTopic = dynamic_cast<PreferencesTopic*>(&owner))
        return std::make_unique<QtTopicPage>(std::make_unique<PreferencesTopicPage>(*preferencesTopic), nullptr,
                                             nullptr);
    return nullptr;
}

}  // namespace vantrel
