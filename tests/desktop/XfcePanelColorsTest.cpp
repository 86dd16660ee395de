/*
 * Tests XfcePanelColors, which finds text and background colours for a genmon plugin on an Xfce
 * panel. pluginOfWrapper takes the plugin number from a wrapper's NUL-separated command line.
 * fromChannel finds the panel listing that number in the xfconf panel channel and turns a solid
 * background into #rrggbb values. textFor picks black or white text for contrast. themeIsDark
 * reads the GTK theme name from the xsettings channel, and isGenmonHost tells a genmon host from
 * other processes. Empty PanelColors mean the theme's colours apply.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "desktop/genmon/XfcePanelColors.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

namespace vantrel::strip {
// Lets GoogleTest print PanelColors in failure messages. It must sit in the type's namespace for
// argument-dependent lookup.
inline void PrintTo(const PanelColors& colors, std::ostream* out) {
    *out << "{\"" << colors.text << "\", \"" << colors.background << "\"}";
}
}  // namespace vantrel::strip
using namespace std::string_literals;

namespace {

// A panel of the channel file: its number, plugins and background settings (xfconf's XML).
std::string panel(int number, std::string_view plugins, std::string_view background) {
    // Builds one panel-N property with a fixed position, a plugin-ids array and the given
    // background properties, laid out as xfconf writes the file.
    return "    <property name=\"panel-" + std::to_string(number) + "\" type=\"empty\">\n" +
           "      <property name=\"position\" type=\"string\" value=\"p=6;x=0;y=0\"/>\n" +
           "      <property name=\"plugin-ids\" type=\"array\">\n" + std::string(plugins) + "      </property>\n" +
           std::string(background) + "    </property>\n";
}
std::string plugin(int id) { return "        <value type=\"int\" value=\"" + std::to_string(id) + "\"/>\n"; }
// Style 1 with an RGBA array whose alpha is 1. The components are strings, so tests can pass
// values that are not numbers.
std::string solid(std::string_view red, std::string_view green, std::string_view blue) {
    return "      <property name=\"background-style\" type=\"uint\" value=\"1\"/>\n"
           "      <property name=\"background-rgba\" type=\"array\">\n"
           "        <value type=\"double\" value=\"" +
           std::string(red) + "\"/>\n        <value type=\"double\" value=\"" + std::string(green) +
           "\"/>\n        <value type=\"double\" value=\"" + std::string(blue) +
           "\"/>\n        <value type=\"double\" value=\"1\"/>\n      </property>\n";
}
// Wraps the panels in an xfce4-panel channel that lists panels 1 and 2 and names plugins 1 and 7
// as genmon.
std::string channel(std::string_view panels) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<channel name=\"xfce4-panel\" version=\"1.0\">\n"
           "  <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
           "  <property name=\"panels\" type=\"array\">\n    <value type=\"int\" value=\"1\"/>\n"
           "    <value type=\"int\" value=\"2\"/>\n" +
           std::string(panels) +
           "  </property>\n  <property name=\"plugins\" type=\"empty\">\n"
           "    <property name=\"plugin-1\" type=\"string\" value=\"genmon\"/>\n"
           "    <property name=\"plugin-7\" type=\"string\" value=\"genmon\"/>\n  </property>\n</channel>\n";
}

const std::string kDarkPanel = channel(panel(1, plugin(1) + plugin(2), solid("0.12", "0.12", "0.14")) +
                                       panel(2, plugin(7), solid("0.9", "0.9", "0.85")));

}  // namespace

TEST(XfcePanelColors, ThePluginNumberComesFromThePluginWrapper) {
    // A number in third place counts only after the wrapper and a genmon library argument, as in
    // the first two cases. A shell with a number there gives nothing. The number must be positive,
    // made of digits only, and fit an int. Spaces in place of NULs, a missing number or an empty
    // line all give nothing.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"/usr/lib/x86_64-linux-gnu/xfce4/panel/wrapper-2.0\0/usr/lib/x86_64-linux-gnu/xfce4/panel/plugins/"
         "libgenmon.so\0"
         "12\0"
         "4194311\0genmon\0Generic Monitor\0"s,
         12},
        {"wrapper-2.0\0libgenmon.so\0"
         "3\0"s,
         3},
        {"xfce4-panel\0"s, std::nullopt},
        {"/usr/bin/xfce4-panel\0--display\0:0\0"s, std::nullopt},
        {"/bin/sh\0-c\0"
         "5\0"s,
         std::nullopt},
        {"wrapper-2.0\0libgenmon.so\0"s, std::nullopt},
        {"wrapper-2.0\0libgenmon.so\0"
         "x1\0"s,
         std::nullopt},
        {"wrapper-2.0\0libgenmon.so\0"
         "0\0"s,
         std::nullopt},
        {"wrapper-2.0\0libgenmon.so\0"
         "-4\0"s,
         std::nullopt},
        {"wrapper-2.0\0libgenmon.so\0"
         "99999999999\0"s,
         std::nullopt},
        {"wrapper-2.0 libgenmon.so 4"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const auto& [commandLine, plugin] : cases)
        EXPECT_EQ(XfcePanelColors::pluginOfWrapper(commandLine), plugin) << commandLine;
}

TEST(XfcePanelColors, TextStandsOutAgainstTheBackground) {
    // Dark backgrounds get white text and light ones black. Mid-grey 0.5 gets black and pure blue
    // gets white. Out-of-range components still give an answer.
    const struct {
        double red, green, blue;
        const char* text;
    } cases[] = {
        {0, 0, 0, "#ffffff"},       {0.12, 0.12, 0.14, "#ffffff"}, {0.2, 0.3, 0.6, "#ffffff"},
        {1, 1, 1, "#000000"},       {0.9, 0.9, 0.85, "#000000"},   {1, 1, 0, "#000000"},
        {0.5, 0.5, 0.5, "#000000"}, {0, 0, 1, "#ffffff"},          {-3, 7, -1, "#000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XfcePanelColors::textFor(c.red, c.green, c.blue), c.text) << c.red << " " << c.green << " " << c.blue;
}

TEST(XfcePanelColors, ThePanelHoldingThePluginGivesItsColors) {
    const auto dark = PanelColors{"#ffffff", "#1f1f24"};
    const auto light = PanelColors{"#000000", "#e6e6d9"};
    const std::string themed = "      <property name=\"background-style\" type=\"uint\" value=\"0\"/>\n";
    const std::string darkMode = "      <property name=\"dark-mode\" type=\"bool\" value=\"true\"/>\n";
    const struct {
        const char* name;
        std::string channel;
        int plugin;
        PanelColors colors;
    } cases[] = {
        {"the first panel", kDarkPanel, 1, dark},
        {"its second plugin", kDarkPanel, 2, dark},
        {"the second panel", kDarkPanel, 7, light},
        {"a plugin in no panel", kDarkPanel, 3, {}},
        {"the theme's background", channel(panel(1, plugin(1), themed)), 1, {}},
        {"no background settings", channel(panel(1, plugin(1), "")), 1, {}},
        {"the theme's dark variant", channel(panel(1, plugin(1), themed + darkMode)), 1, {"#ffffff", ""}},
        {"a colour set but not used",
         channel(panel(1, plugin(1), themed + solid("0", "0", "0").substr(themed.size()))),
         1,
         {}},
        {"components out of range", channel(panel(1, plugin(1), solid("-1", "2", "0.5"))), 1, {"#000000", "#00ff80"}},
        {"a component that is no number", channel(panel(1, plugin(1), solid("0.1", "dark", "0.1"))), 1, {}},
        {"not a channel", "panel-1 plugin-ids 1 background-rgba 0 0 0", 1, {}},
        {"a property without a name", "<property type=\"empty\">" + kDarkPanel, 1, {}},
        {"an empty file", "", 1, {}},
    };
    // A plugin in no panel, style 0 or missing settings all give empty colours. Style 0 with
    // dark-mode gives white text and no background. An RGBA array without style 1 is ignored.
    // Out-of-range components are clamped, so -1, 2 and 0.5 become 00, ff and 80. Any component
    // that is not a number, text that is not a channel, or a nameless property voids the result.
    for (const auto& c : cases) EXPECT_EQ(XfcePanelColors::fromChannel(c.channel, c.plugin), c.colors) << c.name;
}

TEST(XfcePanelColors, ADarkGtkThemeGivesLightTextWhereThePanelHasNoColourOfItsOwn) {
    const std::string themed = "      <property name=\"background-style\" type=\"uint\" value=\"0\"/>\n";
    // The third argument marks the GTK theme as dark. On a themed panel this gives white text and
    // no background.
    EXPECT_EQ(XfcePanelColors::fromChannel(channel(panel(1, plugin(1), themed)), 1, true),
              (PanelColors{"#ffffff", ""}));
    // A colour of the panel's own wins over the theme.
    EXPECT_EQ(XfcePanelColors::fromChannel(kDarkPanel, 7, true), (PanelColors{"#000000", "#e6e6d9"}));
    EXPECT_EQ(XfcePanelColors::fromChannel(kDarkPanel, 3, true), PanelColors()) << "a plugin in no panel";

    // Builds an xsettings channel whose Gtk group already has a dark-named ThemeName. Only the Net
    // group's ThemeName, given here, should decide.
    const auto xsettings = [](std::string_view net) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
               "  <property name=\"Gtk\" type=\"empty\">\n"
               "    <property name=\"ThemeName\" type=\"string\" value=\"Adwaita-dark\"/>\n  </property>\n"
               "  <property name=\"Net\" type=\"empty\">\n" +
               std::string(net) + "  </property>\n</channel>\n";
    };
    const auto theme = [&](std::string_view name) {
        return xsettings(
            "    <property name=\"IconThemeName\" type=\"string\" value=\"dark-icons\"/>\n"
            "    <property name=\"ThemeName\" type=\"string\" value=\"" +
            std::string(name) + "\"/>\n");
    };
    // Names with -dark or -Dark count as dark. An unnamed property, the icon theme's name, a
    // channel cut to 200 bytes, and empty text all give false.
    const struct {
        std::string channel;
        bool dark;
    } cases[] = {
        {theme("Greybird-dark"), true},
        {theme("Adwaita-dark"), true},
        {theme("Arc-Dark"), true},
        {theme("Greybird"), false},
        {theme("Adwaita"), false},
        // Only Net/ThemeName counts, not another group's or the icon theme's name.
        {xsettings("    <property name=\"IconThemeName\" type=\"string\" value=\"dark-icons\"/>\n"), false},
        {xsettings("    <property type=\"string\" value=\"Adwaita-dark\"/>\n"), false},
        {theme("Greybird-dark").substr(0, 200), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(XfcePanelColors::themeIsDark(c.channel), c.dark) << c.channel;
}

TEST(XfcePanelColors, OnlyThePanelOrAGenmonWrapperIsAHost) {
    using namespace std::string_literals;
    const std::string wrapper = "/usr/lib/x86_64-linux-gnu/xfce4/panel/wrapper-2.0\0"s;
    const struct {
        std::string commandLine;
        bool host;
    } cases[] = {
        {wrapper + "/usr/lib/x86_64-linux-gnu/xfce4/panel/plugins/libgenmon.so\0" + "2\0" + "16777223\0genmon\0"s +
             "Generic Monitor\0"s,
         true},
        {wrapper + "/elsewhere/libsomething.so\0" + "2\0" + "1\0genmon\0"s, true},
        {"xfce4-panel\0--disable-wm-check\0"s, true},
        {"/usr/bin/xfce4-panel\0"s, true},
        {wrapper + "/usr/lib/x86_64-linux-gnu/xfce4/panel/plugins/libsystray.so\0" + "3\0" + "1\0systray\0"s, false},
        {"/bin/bash\0"s, false},
        {"-bash\0"s, false},
        {"xterm\0-e\0vantrel-strip\0"s, false},
        {"", false},
    };
    // The panel itself counts as a host. A wrapper counts when its plugin name argument is genmon,
    // even with another library path, and not when it names systray. Shells and terminals do not
    // count.
    for (const auto& c : cases) EXPECT_EQ(XfcePanelColors::isGenmonHost(c.commandLine), c.host) << c.commandLine;
}

TEST(XfcePanelColors, AChannelCutAnywhereGivesTheWholeColorsOrNone) {
    // Parses every prefix of the channel. A prefix may give empty colours, but any colours it
    // gives must both be whole seven-character #rrggbb values, never built from a cut number.
    for (std::size_t size = 0; size <= kDarkPanel.size(); ++size) {
        const PanelColors colors = XfcePanelColors::fromChannel(std::string_view(kDarkPanel).substr(0, size), 1);
        if (colors.empty()) continue;
        // A cut number may still read as a number: the colours hold only whole #rrggbb values.
        EXPECT_EQ(colors.text.size(), 7u) << size;
        EXPECT_EQ(colors.background.size(), 7u) << size;
    }
    EXPECT_EQ(XfcePanelColors::fromChannel(kDarkPanel, 1), (PanelColors{"#ffffff", "#1f1f24"}));
}

TEST(XfcePanelColors, ReadsTheWrapperAndTheChannelFile) {
    vantrel::test::TempDir config;
    config.write("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kDarkPanel);
    // This test program is no plugin wrapper.
    EXPECT_EQ(XfcePanelColors::ofWrapper(::getpid(), config.path().c_str(), nullptr), PanelColors());
    // Without a configuration folder (nullptr), the result is also empty.
    EXPECT_EQ(XfcePanelColors::ofWrapper(::getpid(), nullptr, nullptr), PanelColors());
}
