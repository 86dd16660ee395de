#pragma once

// What the topics ask of the configuration application's controller: the
// topic tree, redrawing every strip, the agent's item order and its place at
// login, the privacy window and the window for sheets. The controller is the
// host while it lives; tests install a fake.

#include "configuration/ConfigurationTopic.h"

namespace vantrel {

class KVXConfigurationWindow;

class KVXConfigurationHost {
public:
    KVXConfigurationHost();
    virtual ~KVXConfigurationHost();
    KVXConfigurationHost(const KVXConfigurationHost&) = delete;
    KVXConfigurationHost& operator=(const KVXConfigurationHost&) = delete;

    // The most recently created host that still lives; null when none.
    static KVXConfigurationHost* current();

    // The top level of the topic tree.
    virtual const ConfigurationTopic::TopicList& configurationTopics() const = 0;
    // Redraws the cells of every leaf topic's strips (after a change of the
    // class-wide cell settings).
    virtual void refreshConfigurationCellsInAllTopics() = 0;
    // Asks the agent to rebuild its items in the stored order.
    virtual void sendItemRecreateRequest() = 0;
    // Whether the agent starts at login and stays when the window closes.
    virtual bool keepInMenuBar() const = 0;
    virtual void setKeepInMenuBar(bool keep) = 0;
    virtual void openPrivacyInfo() = 0;
    // The configuration window (sheets run on it); null before it exists.
    virtual KVXConfigurationWindow* configurationWindow() const = 0;

private:
    KVXConfigurationHost* previous_ = nullptr;
};

}  // namespace vantrel
