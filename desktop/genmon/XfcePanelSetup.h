#pragma once

// `vantrel-strip --add-to-xfce-panel`: one generic monitor plugin per active
// item in the user's XFCE panel, in the items' order, through the panel's
// settings channel (xfconf-query) and the plugins' genmon-N.rc files; the
// panel is then restarted. Plugins already showing a topic are kept and not
// added twice. The plan is worked out from what the settings say, apart
// from carrying it out, so that it can be tested without a panel.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::strip {

class XfcePanelSetup {
public:
    // What the panel holds now: the first panel's plugin ids in order, each
    // plugin's type ("genmon", "systray"...) and the genmon plugins' commands.
    struct Panel {
        std::vector<int> pluginIds;
        std::map<int, std::string> types;
        std::map<int, std::string> genmonCommands;
    };
    // What to do: the new plugins (id and topic, in order), and the panel's
    // plugin ids afterwards (the new ones at the end).
    struct Plan {
        std::vector<std::pair<int, std::string>> added;
        std::vector<int> pluginIds;
        std::vector<std::string> alreadyShown;
    };

    // The topics active now, in order: from the strips index when the agent
    // writes one, else the configuration's settings (the topics whose
    // IsActive is true, in the panel layout's BarItemOrder, the others after
    // them in the window's order); processor and memory when neither says
    // anything.
    static std::vector<std::string> activeTopics(std::string_view stripsIndex, std::string_view settingsFile);
    // The topic a genmon command shows, when it runs vantrel-strip.
    static std::optional<std::string> topicOfCommand(std::string_view command);
    static Plan plan(const std::vector<std::string>& topics, const Panel& panel);
    // The genmon-N.rc text for a topic: the command, no label, once a second.
    static std::string genmonSettings(std::string_view stripProgram, std::string_view topic);

    // The user's GTK style sheet (gtk-3.0/gtk.css) with a rule that keeps
    // the generic monitor's image buttons without a background of their own,
    // so that a strip under the pointer keeps the panel's background (the
    // plugin of Debian 12, 4.1, takes no style from its command); nothing
    // when the rule is there already.
    static std::optional<std::string> withTransparentButtons(std::string_view styleSheet);

    // xfconf-query's answer for an array property: the values after the
    // header line ("Value is an array with 3 items:"), one a line.
    static std::vector<int> parseIdArray(std::string_view output);
    // The Command= line of a genmon-N.rc file, unquoted as the plugin reads it.
    static std::string commandOfSettings(std::string_view rcText);

    // Reads the panel, carries the plan out and restarts the panel; prints
    // what it did. The exit status for the program.
    static int run(std::string_view stripProgram, const char* runtimeFolder, const char* configHome, const char* home);
};

}  // namespace vantrel::strip
