#pragma once

// Makes the Qt Widgets page of a topic from the content the topic describes
// (see DescribedTopicPage): the seven monitor topics get a monitor page
// (switch, palette, layout strip, reset button, and the topic's tables and
// options); a topic that describes sample strips gets a layout page; any
// other topic that describes content gets a page of its options. A topic
// that describes nothing (the group nodes among them) has no page.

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
