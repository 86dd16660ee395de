#pragma once

// What monitor items ask of the agent's controller.

namespace vantrel {

class KVXMonitorItem;

class KVXMonitorItemController {
public:
    virtual ~KVXMonitorItemController() = default;
    // Opens the configuration application at the item's page.
    virtual void launchControlApplication(KVXMonitorItem& item) = 0;
    // The user removed the item's status item from the bar.
    virtual void requestDeactivationOfMonitorItem(KVXMonitorItem& item) = 0;
    // A menu opened (the item) or closed (null).
    virtual void registerOpenMenuForMonitorItem(KVXMonitorItem* item) = 0;
    // The agent's about window and diagnostics window, brought to the front.
    virtual void showAboutPanel() = 0;
    virtual void showDiagnosticsWindow() = 0;

    // The controller of the running agent, if any.
    static KVXMonitorItemController* current();
};

}  // namespace vantrel
