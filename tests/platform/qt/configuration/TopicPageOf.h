#pragma once

// The Qt page a topic loaded, as the page class a test expects.

#include <stdexcept>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/QtTopicPage.h"

namespace vantrel::test {

template <typename Page>
Page& pageOf(const ConfigurationTopic& topic) {
    auto* page = dynamic_cast<const QtTopicPage*>(topic.contentView());
    if (!page) throw std::logic_error("the topic has no Qt page");
    auto* typed = qobject_cast<Page*>(page->widget());
    if (!typed) throw std::logic_error("the topic's page is of another kind");
    return *typed;
}

}  // namespace vantrel::test
