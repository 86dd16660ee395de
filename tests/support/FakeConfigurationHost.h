#pragma once

// Stands in for the configuration application's controller in the role the
// topics see: it holds a topic tree and a keep-in-menu-bar value, and
// records every request. Being a host, it is the current one while it lives.

#include <vector>

#include "configuration/KVXConfigurationHost.h"
#include "configuration/KVXConfigurationWindow.h"

namespace vantrel::test {

class FakeConfigurationHost : public KVXConfigurationHost {
public:
    const ConfigurationTopic::TopicList& configurationTopics() const override { return topics; }
    void refreshConfigurationCellsInAllTopics() override { ++refreshCount; }
    void sendItemRecreateRequest() override { ++itemRecreateRequestCount; }
    bool keepInMenuBar() const override { return keep; }
    void setKeepInMenuBar(bool value) override {
        keepRequests.push_back(value);
        keep = value;
    }
    void openPrivacyInfo() override { ++privacyInfoCount; }
    KVXConfigurationWindow* configurationWindow() const override { return window; }

    ConfigurationTopic::TopicList topics;
    bool keep = false;
    KVXConfigurationWindow* window = nullptr;

    int refreshCount = 0;
    int itemRecreateRequestCount = 0;
    std::vector<bool> keepRequests;
    int privacyInfoCount = 0;
};

}  // namespace vantrel::test
