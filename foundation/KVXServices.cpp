#include "foundation/KVXServices.h"

#include <cstdlib>

#include "foundation/KVXAlertPresenter.h"
#include "foundation/KVXApplicationHost.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXMachineDescriptionSource.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXOSReleaseSource.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXUserNotificationCenter.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel {

namespace {
class InertWorkspace : public KVXWorkspace {
public:
    bool openURL(const std::string&) override { return false; }
    bool launchProgram(const std::string&, const std::vector<std::string>&) override { return false; }
};

class InertAlertPresenter : public KVXAlertPresenter {
public:
    int runModal(const KVXAlert&) override { return -1; }
};

class InertUserNotificationCenter : public KVXUserNotificationCenter {
public:
    bool deliverNotification(const KVXUserNotification&) override { return false; }
};

class ExitingApplicationHost : public KVXApplicationHost {
public:
    // std::exit runs static destructors, including the one for the stored services.
    void terminate(int status) override { std::exit(status); }
};

class MissingOSRelease : public KVXOSReleaseSource {
public:
    std::optional<KVXOSReleaseFields> read() override { return std::nullopt; }
};

class UnknownMachine : public KVXMachineDescriptionSource {
public:
    KVXMachineDescription read() override { return {}; }
};

void fillStandIns(KVXServices& s) {
    if (!s.preferences) s.preferences = std::make_shared<KVXMemoryPreferencesStore>();
    if (!s.distributedNotifications) s.distributedNotifications = std::make_shared<KVXInProcessNotificationCenter>();
    // The no-op deleter stops the last shared_ptr copy from deleting the default centre.
    if (!s.notifications)  // the shared centre lives until the process ends
        s.notifications = std::shared_ptr<KVXNotificationCenter>(&KVXNotificationCenter::defaultCenter(),
                                                                 [](KVXNotificationCenter*) {});
    // Unlike in-process notifications, workspace announcements get a fresh centre that is separate
    // from the shared one.
    if (!s.workspaceNotifications) s.workspaceNotifications = std::make_shared<KVXNotificationCenter>();
    if (!s.workspace) s.workspace = std::make_shared<InertWorkspace>();
    if (!s.alerts) s.alerts = std::make_shared<InertAlertPresenter>();
    if (!s.userNotifications) s.userNotifications = std::make_shared<InertUserNotificationCenter>();
    if (!s.application) s.application = std::make_shared<ExitingApplicationHost>();
    if (!s.mainBundle) s.mainBundle = std::make_shared<KVXBundle>(std::string());
    if (!s.osRelease) s.osRelease = std::make_shared<MissingOSRelease>();
    if (!s.machineDescription) s.machineDescription = std::make_shared<UnknownMachine>();
    if (!s.runLoop) s.runLoop = std::make_shared<KVXManualRunLoop>();
}

KVXServices& storage() {
    static KVXServices services = [] {
        KVXServices s;
        fillStandIns(s);
        return s;
    }();
    return services;
}
}  // namespace

std::string KVXServices::identifier() const {
    // A non-empty applicationIdentifier wins; otherwise mainBundle is asked, which fillStandIns
    // guarantees is set.
    return applicationIdentifier.empty() ? mainBundle->bundleIdentifier() : applicationIdentifier;
}

KVXServices& KVXServices::current() { return storage(); }

void KVXServices::install(KVXServices services) {
    fillStandIns(services);
    storage() = std::move(services);
}

}  // namespace vantrel
