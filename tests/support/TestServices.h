/*
 * Defines test doubles for the workspace, alert, application and notification services. Each one
 * answers with a fixed or scripted value and keeps every request in public vectors that tests
 * inspect afterwards. TestServices creates one of each, plus an in-memory preferences store, and
 * installs them globally while it lives. When any instance is destroyed, the global set becomes
 * empty, even if another instance is still alive.
 */
#pragma once

// Installs fresh stand-in services for one test and restores inert ones after.

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXAlertPresenter.h"
#include "foundation/KVXApplicationHost.h"
#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel::test {

class RecordingWorkspace : public KVXWorkspace {
public:
    // Nothing is opened and the result is always success; openedURLs keeps each URL in call order.
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    // Each launch is kept as one pair of path and arguments, and always reports success.
    bool launchProgram(const std::string& path, const std::vector<std::string>& arguments) override {
        launched.push_back({path, arguments});
        return true;
    }
    std::vector<std::string> openedURLs;
    std::vector<std::pair<std::string, std::vector<std::string>>> launched;
};

class ScriptedAlertPresenter : public KVXAlertPresenter {
public:
    // Every alert gets the same answer, so a test sets answer before the code under test shows the
    // alert.
    int runModal(const KVXAlert& alert) override {
        shown.push_back(alert);
        return answer;
    }
    int answer = 0;
    std::vector<KVXAlert> shown;
};

class RecordingApplicationHost : public KVXApplicationHost {
public:
    // Only records the status; the process keeps running so the test can check the exit it asked
    // for.
    void terminate(int status) override { terminations.push_back(status); }
    std::vector<int> terminations;
};

// Records every posted notification and delivers it in process.
class RecordingNotificationCenter : public KVXInProcessNotificationCenter {
public:
    // The notification is recorded before delivery, so anything an observer posts in response
    // appears after it in posted.
    bool postNotification(std::string_view name, const KVXDictionary& userInfo = {}) override {
        posted.push_back({std::string(name), userInfo});
        return KVXInProcessNotificationCenter::postNotification(name, userInfo);
    }
    std::vector<std::pair<std::string, KVXDictionary>> posted;
};

class TestServices {
public:
    explicit TestServices(std::string identifier = "com.veltrax.demo.vantrel");
    ~TestServices();

    // Each instance starts with new objects, so recorded state never carries over from an earlier
    // test.
    std::shared_ptr<KVXMemoryPreferencesStore> preferences = std::make_shared<KVXMemoryPreferencesStore>();
    std::shared_ptr<RecordingNotificationCenter> notifications = std::make_shared<RecordingNotificationCenter>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<RecordingApplicationHost> application = std::make_shared<RecordingApplicationHost>();

    // Re-installs the services after a member was replaced.
    void install(std::string identifier);

    // Returns whatever set is installed now, which holds these members only while this instance's
    // last install is in force.
    KVXServices& services() { return KVXServices::current(); }
};

}  // namespace vantrel::test
