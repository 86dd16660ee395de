#pragma once

// The platform services the core relies on, installed once by each program
// (real implementations) or by a test (fakes). The core reaches them here so
// that the system's class operations keep their shape.

#include <memory>
#include <string>

namespace vantrel {

class KVXPreferencesStore;
class KVXDistributedNotificationCenter;
class KVXWorkspace;
class KVXAlertPresenter;
class KVXUserNotificationCenter;
class KVXApplicationHost;
class KVXBundle;
class KVXOSReleaseSource;
class KVXMachineDescriptionSource;
class KVXRunLoop;
class KVXStatusBar;
class KVXHTTPClient;
class KVXNotificationCenter;

class KVXServices {
public:
    std::shared_ptr<KVXPreferencesStore> preferences;
    std::shared_ptr<KVXDistributedNotificationCenter> distributedNotifications;
    // The notifications inside this process (the hot-plug announcements among
    // them); by default the program's shared centre.
    std::shared_ptr<KVXNotificationCenter> notifications;
    std::shared_ptr<KVXWorkspace> workspace;
    // The desktop's announcements about volumes (mounted, unmounted:
    // KVXWorkspace.h), delivered in this process; by default a centre of its own.
    std::shared_ptr<KVXNotificationCenter> workspaceNotifications;
    std::shared_ptr<KVXAlertPresenter> alerts;
    std::shared_ptr<KVXUserNotificationCenter> userNotifications;
    std::shared_ptr<KVXApplicationHost> application;
    std::shared_ptr<KVXBundle> mainBundle;
    std::shared_ptr<KVXOSReleaseSource> osRelease;
    // The machine's model and board for the diagnostics report; the stand-in knows none.
    std::shared_ptr<KVXMachineDescriptionSource> machineDescription;
    std::shared_ptr<KVXRunLoop> runLoop;
    // The desktop's status bar; null where the program shows none.
    std::shared_ptr<KVXStatusBar> statusBar;
    // Null until a platform provides one.
    std::shared_ptr<KVXHTTPClient> httpClient;
    // The running program's identifier; when empty, the main bundle's.
    std::string applicationIdentifier;

    // The identifier of the running program.
    std::string identifier() const;

    // The services in force. Before anything is installed every member but the
    // status bar and the HTTP client is filled with an inert stand-in (memory
    // store, in-process notifications, a workspace that opens nothing, an empty
    // bundle...).
    static KVXServices& current();

    // Replaces the services in force; members left empty get stand-ins.
    static void install(KVXServices services);
};

}  // namespace vantrel
