/*
 * Finds a generic monitor plugin's panel colours in the Xfce settings files by scanning tags, with
 * no XML parser. ofWrapper reads the plugin id from the wrapper process's command line and the
 * theme name from xsettings, then passes the panel channel to fromChannel. fromChannel picks the
 * first panel whose plugin ids include that plugin. A solid-style panel with a complete colour
 * gives a hex background and a text colour chosen by contrast; a dark panel or theme gives white
 * text only; anything else gives empty colours. Both scanners keep the names of the open nested
 * properties on a stack.
 */
#include "desktop/genmon/XfcePanelColors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "desktop/genmon/BoundedFile.h"

namespace vantrel::strip {

namespace {

// Both paths are appended to the configuration folder, for example HOME/.config followed by
// kChannelFile.
constexpr std::string_view kChannelFile = "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml";
constexpr std::string_view kXsettingsFile = "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
// The panel draws its own background colour when its background style is 1.
constexpr int kSolidColorStyle = 1;

// A regular file's first bytes; empty when it cannot be read.
std::string readBounded(const std::string& path, std::size_t limit) {
    // Missing or unreadable files become empty text, which the scanners read as no panels and no
    // dark theme.
    return BoundedFile::read(path, limit).value_or(std::string());
}

// The value of an attribute in a tag's text; nothing when it is not there.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    // Matches the name only after whitespace, so "name" inside "myname=" is skipped. A name at
    // offset 0, where the element name sits, is never matched. For the tag text property
    // name="panel-1" type="empty", asking for "name" gives panel-1, undecoded.
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
        const std::string_view rest = tag.substr(at + name.size());
        if (!starts || !rest.starts_with("=\"")) continue;
        const auto end = rest.find('"', 2);
        if (end == std::string_view::npos) return std::nullopt;
        return rest.substr(2, end - 2);
    }
    return std::nullopt;
}

template <typename Number>
std::optional<Number> number(std::optional<std::string_view> text) {
    Number value{};
    if (!text || text->empty()) return std::nullopt;
    // The whole text must parse, so "12a" and "" give nothing. For double, from_chars also accepts
    // "inf" and "nan", which is why fromChannel checks that each component is finite.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// What the channel says of one panel.
struct PanelSettings {
    // The ids listed in the panel's plugin-ids array, in file order.
    std::vector<int> plugins;
    std::optional<int> backgroundStyle;
    // The components in file order, with NaN for each non-number so that the positions stay
    // aligned.
    std::vector<double> backgroundRgba;
    bool darkMode = false;
};

// Each component is clamped to 0..1, scaled by 255 and rounded. For example, 0.5 becomes 127.5,
// which rounds to 128 (hex 80), so (1, 0.5, 0) gives "#ff8000".
std::string hexColor(double red, double green, double blue) {
    const auto byte = [](double component) {
        return static_cast<unsigned>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
    return text;
}

// The panels of the channel, by their property name ("panel-1"), in order.
std::vector<std::pair<std::string, PanelSettings>> panelsOf(std::string_view channel) {
    std::vector<std::pair<std::string, PanelSettings>> panels;
    // Inside panels, then panel-1, then plugin-ids, this holds {"panels", "panel-1",
    // "plugin-ids"}.
    std::vector<std::string_view> open;  // the names of the properties the scan is in
    // The panel property the scan is in, and the name of its property the scan is in.
    auto panel = [&]() -> PanelSettings* {
        // Gives the panel only while the scan is at least two levels deep under "panels" and the
        // second name is the panel last added. Otherwise it is null.
        return open.size() >= 2 && open[0] == "panels" && !panels.empty() && panels.back().first == open[1]
                   ? &panels.back().second
                   : nullptr;
    };
    for (std::size_t at = channel.find('<'); at != std::string_view::npos; at = channel.find('<', at + 1)) {
        const auto end = channel.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = channel.substr(at + 1, end - at - 1);
        // A self-closing property has no closing tag, so it is never pushed onto the stack.
        const bool closes = tag.ends_with('/');
        if (tag.starts_with("/property")) {
            if (!open.empty()) open.pop_back();
        } else if (tag.starts_with("property ") || tag.starts_with("property\t")) {
            const auto name = attribute(tag, "name");
            if (!name) return {};  // damaged
            // Only non-self-closing properties directly under "panels" become panels. Self-closing
            // siblings at that level are ignored.
            if (open.size() == 1 && open[0] == "panels" && !closes) panels.push_back({std::string(*name), {}});
            // Depth 2 means the panel's own direct properties. Only the literal value "true" turns
            // dark mode on.
            if (PanelSettings* settings = panel(); settings && open.size() == 2) {
                if (*name == "background-style") settings->backgroundStyle = number<int>(attribute(tag, "value"));
                if (*name == "dark-mode") settings->darkMode = attribute(tag, "value") == "true";
            }
            if (!closes) open.push_back(*name);
        } else if (tag.starts_with("value ") || tag.starts_with("value\t")) {
            PanelSettings* settings = panel();
            // At depth 3 the innermost open property is the array whose values are being listed.
            if (settings && open.size() == 3 && open[2] == "plugin-ids") {
                if (const auto id = number<int>(attribute(tag, "value"))) settings->plugins.push_back(*id);
            } else if (settings && open.size() == 3 && open[2] == "background-rgba") {
                // A component that is no number spoils the colour.
                settings->backgroundRgba.push_back(number<double>(attribute(tag, "value")).value_or(NAN));
            }
        }
        // The next search starts after this tag's '>'.
        at = end;
    }
    return panels;
}

}  // namespace

// /proc cmdline arguments end in NUL bytes, and three whole arguments are needed. The program's
// base name must start with "wrapper-" and the third argument must be a positive id. For example,
// "wrapper-2.0\0libgenmon.so\012\0" gives 12.
std::optional<int> XfcePanelColors::pluginOfWrapper(std::string_view commandLine) {
    std::string_view arguments[3];
    for (std::string_view& argument : arguments) {
        const auto end = commandLine.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        argument = commandLine.substr(0, end);
        commandLine.remove_prefix(end + 1);
    }
    // When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the whole argument is
    // used as the name.
    const std::string_view program = arguments[0].substr(arguments[0].rfind('/') + 1);
    if (!program.starts_with("wrapper-")) return std::nullopt;
    const auto plugin = number<int>(arguments[2]);
    return plugin && *plugin > 0 ? plugin : std::nullopt;
}

bool XfcePanelColors::isGenmonHost(std::string_view commandLine) {
    std::vector<std::string_view> arguments;
    // Looks at no more than 16 arguments. A last argument without its NUL still counts.
    while (!commandLine.empty() && arguments.size() < 16) {
        const auto end = commandLine.find('\0');
        arguments.push_back(commandLine.substr(0, end));
        if (end == std::string_view::npos) break;
        commandLine.remove_prefix(end + 1);
    }
    if (arguments.empty()) return false;
    const std::string_view program = arguments[0].substr(arguments[0].rfind('/') + 1);
    // The panel process itself counts as a host.
    if (program == "xfce4-panel") return true;
    if (!program.starts_with("wrapper-") || arguments.size() < 3) return false;
    // The wrapper's module (libgenmon.so) and the plugin's name (genmon).
    const std::string_view module = arguments[1].substr(arguments[1].rfind('/') + 1);
    return module == "libgenmon.so" ||
           std::find(arguments.begin() + 2, arguments.end(), std::string_view("genmon")) != arguments.end();
}

// Only a ThemeName property directly inside a top-level "Net" property counts. Its value is
// lower-cased and searched for "dark", so "My-Dark-Theme" is dark. A damaged channel or a missing
// property means not dark.
bool XfcePanelColors::themeIsDark(std::string_view channel) {
    std::vector<std::string_view> open;
    for (std::size_t at = channel.find('<'); at != std::string_view::npos; at = channel.find('<', at + 1)) {
        const auto end = channel.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = channel.substr(at + 1, end - at - 1);
        // Moves past the tag before any continue, so skipped tags are jumped over too.
        at = end;
        if (tag.starts_with("/property")) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (!tag.starts_with("property ") && !tag.starts_with("property\t")) continue;
        const auto name = attribute(tag, "name");
        if (!name) return false;  // damaged
        if (open.size() == 1 && open[0] == "Net" && *name == "ThemeName") {
            std::string theme(attribute(tag, "value").value_or(""));
            for (char& c : theme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            return theme.find("dark") != std::string::npos;
        }
        if (!tag.ends_with('/')) open.push_back(*name);
    }
    return false;
}

// Linearises each sRGB component, weights them into a luminance and compares the contrast ratio
// against each text colour, with ties going to white. For mid grey 0.5: linear ≈ 0.214, luminance
// ≈ 0.214, against white 1.05/0.264 ≈ 3.98, against black 0.264/0.05 ≈ 5.28, so the text is black.
std::string XfcePanelColors::textFor(double red, double green, double blue) {
    // Relative luminance of sRGB, and the contrast ratio of each choice.
    const auto linear = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    const double againstWhite = 1.05 / (luminance + 0.05);
    const double againstBlack = (luminance + 0.05) / 0.05;
    return againstWhite >= againstBlack ? "#ffffff" : "#000000";
}

// Only the first panel listing the plugin decides; later panels are not looked at.
PanelColors XfcePanelColors::fromChannel(std::string_view channel, int plugin, bool darkTheme) {
    for (const auto& [name, settings] : panelsOf(channel)) {
        if (std::find(settings.plugins.begin(), settings.plugins.end(), plugin) == settings.plugins.end()) continue;
        const std::vector<double>& rgba = settings.backgroundRgba;
        // Needs background style 1 and at least three components, all of them finite, alpha
        // included. Alpha does not otherwise change the colour.
        if (settings.backgroundStyle == kSolidColorStyle && rgba.size() >= 3 &&
            std::all_of(rgba.begin(), rgba.end(), [](double c) { return std::isfinite(c); }))
            return {textFor(rgba[0], rgba[1], rgba[2]), hexColor(rgba[0], rgba[1], rgba[2])};
        // The empty background leaves the theme's own, while the text is made white for a dark
        // panel or theme.
        if (settings.darkMode || darkTheme) return {"#ffffff", ""};
        return {};
    }
    return {};
}

PanelColors XfcePanelColors::ofWrapper(pid_t wrapper, const char* configHome, const char* home) {
    // A command line cut at 4096 bytes before its third NUL gives no plugin and so no colours.
    const auto plugin = pluginOfWrapper(readBounded("/proc/" + std::to_string(wrapper) + "/cmdline", 4096));
    if (!plugin) return {};
    std::string folder;
    // Uses configHome when it is absolute, otherwise home followed by "/.config". With neither, no
    // colours come back.
    if (configHome && configHome[0] == '/')
        folder = configHome;
    else if (home && home[0] == '/')
        folder = std::string(home) + "/.config";
    else
        return {};
    const bool darkTheme = themeIsDark(readBounded(folder + std::string(kXsettingsFile), kMaximumChannelSize));
    return fromChannel(readBounded(folder + std::string(kChannelFile), kMaximumChannelSize), *plugin, darkTheme);
}

}  // namespace vantrel::strip
