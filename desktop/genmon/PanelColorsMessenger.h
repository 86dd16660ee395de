#pragma once

// Tells the agent the colours of the panel a generic monitor plugin runs in
// (its bus method SetPanelColors), without calling the bus every second: a
// file per panel process, genmon/colors.PID in the runtime folder, holds
// what was said and when. The colours are said when they change, again a
// minute later (an agent started meanwhile has not heard them), and not
// while the agent writes no strips (it is not there to hear them, and is
// told again once it writes). A call that fails is not repeated sooner.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

#include "desktop/genmon/XfcePanelColors.h"

namespace vantrel::strip {

class PanelColorsMessenger {
public:
    // Says colours to the agent. Empty colours give it back the desktop's.
    using Sender = std::function<void(const PanelColors&)>;
    static constexpr std::time_t kRepeatSeconds = 60;

    // `panel` must be positive (std::logic_error otherwise).
    PanelColorsMessenger(std::string vantrelFolder, pid_t panel);

    const std::string& path() const { return path_; }
    // One run's turn: `colors` the panel's now, `agentWriting` whether the
    // agent's strips index is there.
    void update(const PanelColors& colors, bool agentWriting, std::time_t now, const Sender& send) const;

    // Sends the colours with dbus-send (not waiting for an answer) and waits
    // for it to end.
    static void sendOverBus(const PanelColors& colors);

private:
    std::string folder_;
    std::string path_;
};

}  // namespace vantrel::strip
