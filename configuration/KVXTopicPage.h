#pragma once

// A topic's page, made by the platform's page loader with the topic as its
// owner. The core sees only the two strips the page may hold; the page's
// further controls are those the topic describes (KVXPageContent), which
// call the topic's own functions.

#include <memory>

#include "configuration/KVXMenuBarCellStrip.h"

namespace vantrel {

class ConfigurationTopic;

class KVXTopicPage {
public:
    virtual ~KVXTopicPage() = default;
    // The strip of the cells the agent will show; null when the page has none.
    virtual KVXMenuBarCellStrip* menuBarSimulatorView() = 0;
    // The palette of cells to drag into that strip; null when the page has none.
    virtual KVXMenuBarCellStrip* menuBarSourceView() = 0;
};

class KVXTopicPageLoader {
public:
    virtual ~KVXTopicPageLoader() = default;
    // The page named after the topic's class, or null when there is no such page.
    virtual std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic& owner) = 0;
};

}  // namespace vantrel
