#pragma once

// Makes the Qt Widgets page of a topic by the topic's class name: the seven
// monitor topics share one kind of page (switch, palette, layout strip, reset
// button); topics that follow chosen devices (disks, network interfaces,
// volumes, activity lights) add their device tables and display options to
// it. The panel layout topic and the general preferences have pages of their
// own, made for topics of those classes. Any other topic (the group nodes
// among them) has no page.

#include <memory>
#include <string_view>

#include "configuration/KVXTopicPage.h"

namespace vantrel {

class QtTopicPageLoader : public KVXTopicPageLoader {
public:
    // Whether the class is one of the monitor topics, whose items the agent shows.
    static bool isMonitorTopicClass(std::string_view className);

    std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic& owner) override;
};

}  // namespace vantrel
