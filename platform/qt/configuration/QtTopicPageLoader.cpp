#include "platform/qt/configuration/QtTopicPageLoader.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "configuration/ActivityTopic.h"
#include "configuration/ConfigurationTopic.h"
#include "configuration/DiskTopic.h"
#include "configuration/FileSystemTopic.h"
#include "configuration/MemoryTopic.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/NetworkTopic.h"
#include "configuration/PreferencesTopic.h"
#include "platform/qt/configuration/DeviceTopicPage.h"
#include "configuration/ProcessorTopic.h"
#include "configuration/SensorTopic.h"
#include "foundation/KVXTopicCatalogue.h"
#include "platform/qt/configuration/MemoryTopicPage.h"
#include "platform/qt/configuration/MenuBarLayoutTopicPage.h"
#include "platform/qt/configuration/MonitorTopicPage.h"
#include "platform/qt/configuration/PreferencesTopicPage.h"
#include "platform/qt/configuration/ProcessorTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/SensorTopicPage.h"

namespace vantrel {

namespace {
using Table = DeviceTopicPage::Table;
using Choice = DeviceTopicPage::Choice;
using Switch = DeviceTopicPage::Switch;

// The pop-ups of the throughput graphs of disks and interfaces.
template <typename Topic>
std::vector<Choice> graphChoices(Topic& topic) {
    return {
        {QStringLiteral("graphStyle"),
         DeviceTopicPage::tr("Graph style:"),
         {DeviceTopicPage::tr("Normal"), DeviceTopicPage::tr("Opposed (in up, out down)")},
         [&topic] { return topic.indexOfGraphDisplayStyle(); },
         [&topic](int index) { topic.setIndexOfGraphDisplayStyle(index); },
         {}},
        {QStringLiteral("graphZoom"),
         DeviceTopicPage::tr("Zoom:"),
         {DeviceTopicPage::tr("Common scale"), DeviceTopicPage::tr("Each graph zoomed to its own peak")},
         [&topic] { return topic.indexOfGraphZoomMode(); },
         [&topic](int index) { topic.setIndexOfGraphZoomMode(index); },
         {}},
    };
}

// The actions of a table whose topic takes ticks and drops for `list`.
template <typename Topic>
DeviceRowTableModel::Actions tableActions(Topic& topic, KVXDeviceRowList& list,
                                          std::function<void(std::size_t, bool)> setSelected,
                                          std::function<void(std::size_t, bool)> setThreeState = {}) {
    DeviceRowTableModel::Actions actions;
    actions.setSelected = std::move(setSelected);
    actions.setThreeState = std::move(setThreeState);
    actions.moveRows = [&topic, &list](const std::vector<std::size_t>& rows, std::size_t position) {
        return topic.acceptDrop(list, rows, position);
    };
    return actions;
}

DeviceTopicPage::Content diskContent(DiskTopic& topic) {
    KVXDeviceRowList& disks = topic.diskDescriptions();
    return {{{QStringLiteral("disks"), DeviceTopicPage::tr("Disks shown, in this order:"), &disks,
              DeviceRowTableModel::diskColumns(),
              tableActions(topic, disks,
                           [&topic](std::size_t row, bool on) { topic.setEnabledDiskMonitoringAtIndex(on, row); }),
              [&topic](int tag) { topic.selectDisks(tag); }}},
            graphChoices(topic),
            {}};
}

DeviceTopicPage::Content networkContent(NetworkTopic& topic) {
    KVXDeviceRowList& interfaces = topic.interfaceDescriptions();
    return {{{QStringLiteral("interfaces"), DeviceTopicPage::tr("Network interfaces shown, in this order:"),
              &interfaces, DeviceRowTableModel::interfaceColumns(),
              tableActions(topic, interfaces,
                           [&topic](std::size_t row, bool on) { topic.setEnabledInterfaceMonitoringAtIndex(on, row); }),
              [&topic](int tag) { topic.selectInterfaces(tag); }}},
            graphChoices(topic),
            {{QStringLiteral("readingsAsBits"), DeviceTopicPage::tr("Show readings as bits per second"),
              [&topic] { return topic.showsReadingsAsBits(); },
              [&topic](bool bits) { topic.setShowsReadingsAsBits(bits); }}}};
}

DeviceTopicPage::Content fileSystemContent(FileSystemTopic& topic) {
    KVXDeviceRowList& volumes = topic.fileSystemDescriptions();
    return {
        {{QStringLiteral("volumes"), DeviceTopicPage::tr("Volumes shown, in this order:"), &volumes,
          DeviceRowTableModel::volumeColumns(),
          tableActions(topic, volumes,
                       [&topic](std::size_t row, bool on) { topic.setEnabledFileSystemMonitoringAtIndex(on, row); }),
          [&topic](int tag) { topic.selectFileSystems(tag); }}},
        {{QStringLiteral("freeDefinitionMode"),
          DeviceTopicPage::tr("Count as free:"),
          {DeviceTopicPage::tr("Space available to users"), DeviceTopicPage::tr("Space for work that can wait"),
           DeviceTopicPage::tr("Space including the administrator's reserve")},
          [&topic] { return static_cast<int>(topic.freeDefinitionMode()); },
          [&topic](int mode) { topic.setFreeDefinitionMode(mode); },
          [&topic] { return topic.isSupportingPurgableSize(); }}},
        {}};
}

DeviceTopicPage::Content activityContent(ActivityTopic& topic) {
    KVXDeviceRowList& disks = topic.diskDescriptions();
    KVXDeviceRowList& interfaces = topic.interfaceDescriptions();
    return {{{QStringLiteral("disks"), DeviceTopicPage::tr("Disk lights:"), &disks,
              DeviceRowTableModel::activityDiskColumns(),
              tableActions(
                  topic, disks, [&topic](std::size_t row, bool on) { topic.setEnabledDiskMonitoringAtIndex(on, row); },
                  [&topic](std::size_t row, bool on) { topic.setDisk3StateAtIndex(on, row); }),
              [&topic](int tag) { topic.selectDisks(tag); }},
             {QStringLiteral("interfaces"), DeviceTopicPage::tr("Network lights:"), &interfaces,
              DeviceRowTableModel::activityInterfaceColumns(),
              tableActions(
                  topic, interfaces,
                  [&topic](std::size_t row, bool on) { topic.setEnabledInterfaceMonitoringAtIndex(on, row); },
                  [&topic](std::size_t row, bool on) { topic.setInterface3StateAtIndex(on, row); }),
              [&topic](int tag) { topic.selectInterfaces(tag); }}},
            {},
            {{QStringLiteral("upDownNetworkIcons"), DeviceTopicPage::tr("Use up/down network icons"),
              [&topic] { return topic.usesUpDownNetworkMarkers(); },
              [&topic](bool markers) { topic.setUsesUpDownNetworkMarkers(markers); }}}};
}

// The content of a device topic's page; none for other topics.
std::optional<DeviceTopicPage::Content> deviceContent(ConfigurationTopic& owner) {
    if (auto* disk = dynamic_cast<DiskTopic*>(&owner)) return diskContent(*disk);
    if (auto* network = dynamic_cast<NetworkTopic*>(&owner)) return networkContent(*network);
    if (auto* fileSystem = dynamic_cast<FileSystemTopic*>(&owner)) return fileSystemContent(*fileSystem);
    if (auto* activity = dynamic_cast<ActivityTopic*>(&owner)) return activityContent(*activity);
    return std::nullopt;
}

}  // namespace

bool QtTopicPageLoader::isMonitorTopicClass(std::string_view className) {
    return KVXTopicCatalogue::isMonitorTopic(className);
}

std::unique_ptr<KVXTopicPage> QtTopicPageLoader::loadPageForTopic(ConfigurationTopic& owner) {
    if (std::optional<DeviceTopicPage::Content> content = deviceContent(owner)) {
        auto page = std::make_unique<DeviceTopicPage>(owner, std::move(*content));
        MenuBarSimulatorWidget* layoutStrip = &page->layoutStrip();
        MenuBarSimulatorWidget* palette = &page->palette();
        return std::make_unique<QtTopicPage>(std::move(page), layoutStrip, palette);
    }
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
