#pragma once

// What `vantrel-strip TOPIC` prints for the panel's generic monitor plugin:
// the strip's image, a click that asks the agent to open the item's menu,
// and the item's values as tooltip; or, when the agent shows no such item, a
// short text saying so and a click that starts the agent.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/genmon/StripIndex.h"

namespace vantrel::strip {

class GenmonOutput {
public:
    // The output for `topic` from the runtime folder's index ($XDG_RUNTIME_DIR/vantrel;
    // none without a runtime folder). `programFolder` is the folder this
    // program runs from, where the agent may be found beside it.
    static std::string forTopic(std::string_view topic, const std::optional<std::string>& vantrelFolder,
                                std::string_view programFolder);

    // The strip of an entry: its image, its menu on a click, its tooltip.
    static std::string forEntry(const StripEntry& entry);
    // The text shown when the agent is not running (no index) or shows no
    // item of the topic, with a click running `startCommand`.
    enum class Absence { AgentNotRunning, NoItem };
    static std::string forAbsence(std::string_view topic, Absence absence, std::string_view startCommand);

    // Text as Pango markup shows it literally: the markup characters as
    // entities, control characters other than line breaks and tabs left out,
    // and bytes that are not UTF-8 replaced by U+FFFD.
    static std::string escapeMarkup(std::string_view text);
    // The command line asking the agent to open the topic's menu at the
    // pointer. The topic must satisfy StripIndex::isTopic (std::logic_error otherwise).
    static std::string popUpMenuCommand(std::string_view topic);
    // The command line starting the agent: the program beside this one when
    // there is one (quoted for the shell), `vantrel-menu` from PATH otherwise.
    static std::string startAgentCommand(std::string_view programFolder);
};

}  // namespace vantrel::strip
