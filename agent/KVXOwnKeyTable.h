#pragma once

// The agent controller's own settings keys, one row each, and what a change
// of each does: the memory display mode, mirrored into the agent's own
// preferences; the class-wide display settings (temperature unit, public
// address provider, fraction digits, graph and bar widths), pushed into the
// cell and lookup classes that draw with them; and keys it hears but leaves
// alone. The keys of the topics that are no monitors (the panel layout and
// the General page) are all the controller's. Apart from them, the few keys
// of the agent's own domain that change while it runs (the strip colour).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class KVXOwnKeyTable {
public:
    // The controller's own keys that need an action, or none, here.
    enum class OwnKey {
        MemoryDisplayMode,  // mirrored into the agent's own preferences, and class-wide
        ClassWide,          // applied by the class-wide display settings at their next drawing
        Ignored,            // a new bar order takes effect through the recreate message; the
                            // first-start mark is the configuration application's
    };
    struct OwnKeyRow {
        std::string_view topic;  // empty: a key stored without a topic's name
        const KVXSetting* setting;
        OwnKey kind;
        // Class-wide settings: pushes the value into the class that draws with
        // it. Absent keys arrive as the null marker and read as 0 or false;
        // the cells refuse width factors outside 0.5 to 2.0, so 0 leaves a
        // factor as it is.
        void (*applyClassWide)(const KVXValue& value) = nullptr;

        // The stored key: "TOPIC-SUFFIX", or the suffix alone.
        std::string key() const;
    };

    static std::span<const OwnKeyRow> rows();
    // Null when the key is none of the controller's own.
    static const OwnKeyRow* ownKeyRow(std::string_view key);
    // Whether every key of the topic is the controller's: a topic of the
    // catalogue that is no monitor (the panel layout, the General page).
    static bool isSharedTopic(std::string_view topic);

    // Acts on an announced change of the row's key to `value` (null: removed).
    static void applyChange(const OwnKeyRow& row, const KVXValue& value);

    // The keys of the agent's own domain that the configuration application
    // writes there and announces with that domain's name, followed while the
    // agent runs. The platform applies them: the strip colour is drawing.
    enum class AgentDomainKey {
        StripTextColor,  // KVXSettingsSchema::kStripTextColor
    };
    // None when the key is none of them.
    static std::optional<AgentDomainKey> agentDomainKey(std::string_view key);
};

}  // namespace vantrel
