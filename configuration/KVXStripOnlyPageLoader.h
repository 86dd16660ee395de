#pragma once

// Pages that hold nothing but a topic's two strips, made of toolkit-free
// strip views. Without a window (the first-start setup on a machine without a
// display) the topics still fill their layout strips from the stored or
// default cells, so what they write for the agent is what a window would
// have written.

#include <memory>
#include <set>
#include <string>

#include "configuration/KVXMenuBarSimulatorView.h"
#include "configuration/KVXTopicPage.h"

namespace vantrel {

class KVXStripOnlyPageLoader : public KVXTopicPageLoader {
public:
    // Pages for the topics of the classes named; none for the others.
    explicit KVXStripOnlyPageLoader(std::set<std::string, std::less<>> classNames);

    std::unique_ptr<KVXTopicPage> loadPageForTopic(ConfigurationTopic& owner) override;

private:
    std::set<std::string, std::less<>> classNames_;
};

}  // namespace vantrel
