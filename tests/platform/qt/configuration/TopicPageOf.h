#pragma once

// The Qt page a topic loaded, of the kind a test expects, and the controls
// on it by their names.

#include <QString>
#include <stdexcept>
#include <string>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"

namespace vantrel::test {

inline DescribedTopicPage& pageOf(const ConfigurationTopic& topic, DescribedTopicPage::Kind kind) {
    auto* page = dynamic_cast<const QtTopicPage*>(topic.contentView());
    if (!page) throw std::logic_error("the topic has no Qt page");
    auto* described = qobject_cast<DescribedTopicPage*>(page->widget());
    if (!described || described->kind() != kind) throw std::logic_error("the topic's page is of another kind");
    return *described;
}

// The control of the type and name on the page; a missing one fails the test.
template <typename Control>
Control& control(const QWidget& page, const QString& name) {
    auto* found = page.findChild<Control*>(name);
    if (!found) throw std::logic_error("the page has no control named " + name.toStdString());
    return *found;
}

}  // namespace vantrel::test
