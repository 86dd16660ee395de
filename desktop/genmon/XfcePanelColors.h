#pragma once

// The colours of the XFCE panel a generic monitor plugin runs in, for the
// agent to draw its strips in (light text on a dark panel). The plugin runs
// in the panel's plugin wrapper process, whose command line names the
// plugin's number; the panel holding that plugin, and its background, come
// from the panel's settings channel file. Only what the settings say is
// used: a solid background colour (the text then whichever of white and
// black stands out more), or the dark variant of the theme (light text), or
// a dark GTK theme chosen in the appearance settings (the xsettings
// channel's Net/ThemeName, "Greybird-dark", "Adwaita-dark": light text).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::strip {

// "#rrggbb" colours; empty when unknown. Both empty: the panel takes its
// colours from the desktop's theme.
struct PanelColors {
    std::string text;
    std::string background;

    bool empty() const { return text.empty() && background.empty(); }
    bool operator==(const PanelColors&) const = default;
};

class XfcePanelColors {
public:
    // Bytes of the channel file that are read.
    static constexpr std::size_t kMaximumChannelSize = 256 * 1024;

    // The plugin number in a plugin wrapper's command line (its arguments
    // separated by NUL bytes, as /proc/PID/cmdline holds them): the wrapper
    // program, the plugin's module, then the number. Nothing for another program.
    static std::optional<int> pluginOfWrapper(std::string_view commandLine);
    // Whether a process of that command line (as /proc/PID/cmdline holds it)
    // runs a generic monitor plugin: a plugin wrapper whose arguments name
    // the genmon plugin, or the panel itself (which runs internal plugins).
    static bool isGenmonHost(std::string_view commandLine);
    // Whether the text of the xsettings channel file names a dark GTK theme
    // (Net/ThemeName containing "dark" in any case).
    static bool themeIsDark(std::string_view xsettingsChannel);
    // The colours of the panel holding the plugin, from the text of the
    // panel's channel file (xfconf's XML); empty when the plugin is in no
    // panel, the panel keeps the theme's light colours, or the file is damaged.
    // `darkTheme`: the GTK theme is dark, so a panel without colours of its
    // own has light text.
    static PanelColors fromChannel(std::string_view channel, int plugin, bool darkTheme = false);
    // The same read from the files: the command line of the process `wrapper`,
    // the panel's and the xsettings channel files in `configHome`
    // (XDG_CONFIG_HOME; $HOME/.config when unset).
    static PanelColors ofWrapper(pid_t wrapper, const char* configHome, const char* home);

    // Whichever of white and black contrasts more with a colour, given by
    // its components from 0 to 1.
    static std::string textFor(double red, double green, double blue);
};

}  // namespace vantrel::strip
