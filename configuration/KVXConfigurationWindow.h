#pragma once

// What the configuration application's controller needs of its window: the
// topic list with its selection, the page area, the privacy window, the wait
// sheet shown while the agent is started at login, and alerts. The platform
// provides it with its toolkit's widgets; tests use a fake.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "configuration/ConfigurationTopic.h"
#include "foundation/KVXAlertPresenter.h"

namespace vantrel {

class KVXConfigurationWindow {
public:
    // A position in the topic tree: the index in the top level, then in the
    // children of that topic, and so on.
    using IndexPath = std::vector<std::size_t>;

    virtual ~KVXConfigurationWindow() = default;

    // Shows the topics (every group expanded). The list stays the caller's
    // and lives as long as the window.
    virtual void setConfigurationTopics(const ConfigurationTopic::TopicList& topics) = 0;
    // Selects the topic at the path in the list (an invalid path selects nothing).
    virtual void selectTopicAtIndexPath(const IndexPath& path) = 0;
    // The selected topic when exactly one is selected, else null.
    virtual ConfigurationTopic* selectedTopic() const = 0;
    // Shows the topic's page in the page area; the empty page for null or a
    // topic without page. The tab key leads from the list into the page.
    virtual void showPageOfTopic(ConfigurationTopic* topic) = 0;

    // Shows the window, raised and focused.
    virtual void makeKeyAndOrderFront() = 0;
    // Brings the program to the front even when another one is active.
    virtual void activateIgnoringOtherApps() = 0;

    // The privacy window's text (HTML) and showing it.
    virtual void setPrivacyText(const std::string& html) = 0;
    virtual void showPrivacyWindow() = 0;

    // The sheet with a spinning indicator shown while the agent starts as a
    // login item; ending a sheet that is not shown does nothing.
    virtual void beginLoginServiceWaitSheet() = 0;
    virtual void endLoginServiceWaitSheet() = 0;

    // Runs the alert modally and returns the index of the chosen button (-1:
    // none could be shown). With `suppression` the alert has the check box
    // "Do not show this message again", whose state is stored there.
    virtual int runModalAlert(const KVXAlert& alert, bool* suppression) = 0;
    // Runs the alert as a sheet on the window; `completion` receives the
    // index of the chosen button once it closes (-1: none could be shown).
    virtual void beginSheetAlert(const KVXAlert& alert, std::function<void(int button)> completion) = 0;
};

}  // namespace vantrel
