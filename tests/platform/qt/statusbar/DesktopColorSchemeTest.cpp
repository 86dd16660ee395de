// The panel text colour from what the desktop says: the decision over its
// clues, the theme files, the user's setting, and the settings portal on the
// test's private bus.

#include "platform/qt/statusbar/DesktopColorScheme.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "platform/qt/statusbar/StripColors.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using Tone = DesktopColorScheme::Tone;
using Clues = DesktopColorScheme::Clues;

namespace {

// textColorFor gives white for a dark tone and black for a light one; these two constants are what
// the tests expect as strip text.
const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);

// Clues hold every hint gathered about the desktop. panelTone and applicationTone rank them by the
// running desktop, whose currentDesktop may be a colon-separated list such as "ubuntu:GNOME".
TEST(DesktopColorSchemeDecision, TheRunningDesktopsOwnSettingThenThePortalThenTheOthers) {
    struct Case {
        const char* label;
        Clues clues;
        Tone panel;
        Tone windows;
    };
    // KDE window backgrounds on either side of the line: (49,54,59) counts as dark and
    // (239,240,241) as light.
    const QColor darkWindow(49, 54, 59);
    const QColor lightWindow(239, 240, 241);
    using enum Tone;
    // Portal value 1 means dark and 2 means light; 0 and unknown values such as 7 leave it to the
    // theme. GTK is dark by its prefer-dark flag or a theme name containing dark. XFCE's, LXQt's
    // and KDE's own settings outrank the portal only on their own desktop. Elsewhere GTK comes
    // before KDE's files. KDE splits the panel (Plasma theme) from the windows (colour scheme)
    // unless the Plasma theme is "default". GNOME's top bar is dark, but not under
    // GNOME-Flashback.
    const std::vector<Case> cases = {
        {"nothing known", {}, Unknown, Unknown},
        {"portal dark", {.portalColorScheme = 1u}, Dark, Dark},
        {"portal light beats a dark GTK theme",
         {.portalColorScheme = 2u, .gtkThemeName = "Adwaita-dark"},
         Light,
         Light},
        {"no portal preference: the theme decides",
         {.portalColorScheme = 0u, .gtkThemeName = "Adwaita-dark"},
         Dark,
         Dark},
        {"an unknown portal value: the theme decides",
         {.portalColorScheme = 7u, .gtkThemeName = "Adwaita"},
         Light,
         Light},
        {"GTK prefers dark", {.gtkThemeName = "Adwaita", .gtkPrefersDark = true}, Dark, Dark},
        {"GTK dark theme by name", {.gtkThemeName = "Arc-Dark", .gtkPrefersDark = false}, Dark, Dark},
        {"GTK's flag alone, off", {.gtkPrefersDark = false}, Unknown, Unknown},
        {"KDE scheme of a dark window", {.kdeColorScheme = "Custom", .kdeWindowBackground = darkWindow}, Dark, Dark},
        {"KDE light scheme by name", {.kdeColorScheme = "BreezeLight"}, Light, Light},
        {"GTK before KDE's files elsewhere", {.gtkThemeName = "Adwaita", .kdeColorScheme = "BreezeDark"}, Light, Light},

        // XFCE: its xsettings theme first, over the portal and GTK's file.
        {"XFCE dark theme", {.xfceThemeName = "Greybird-dark", .currentDesktop = "XFCE"}, Dark, Dark},
        {"XFCE dark theme over a light portal and GTK file",
         {.portalColorScheme = 2u,
          .gtkThemeName = "Greybird",
          .xfceThemeName = "Adwaita-dark",
          .currentDesktop = "XFCE"},
         Dark,
         Dark},
        {"XFCE light theme over a dark portal",
         {.portalColorScheme = 1u, .xfceThemeName = "Greybird", .currentDesktop = "XFCE"},
         Light,
         Light},
        {"XFCE without its theme: the portal", {.portalColorScheme = 1u, .currentDesktop = "XFCE"}, Dark, Dark},
        {"XFCE without anything", {.currentDesktop = "XFCE"}, Unknown, Unknown},
        {"XFCE's file elsewhere comes after GTK's",
         {.gtkThemeName = "Adwaita", .xfceThemeName = "Greybird-dark", .currentDesktop = "MATE"},
         Light,
         Light},

        // LXQt: its theme, by the stock themes' panels.
        {"LXQt dark", {.portalColorScheme = 2u, .lxqtTheme = "dark", .currentDesktop = "LXQt"}, Dark, Dark},
        {"LXQt kvantum", {.gtkThemeName = "Adwaita", .lxqtTheme = "kvantum", .currentDesktop = "LXQt"}, Dark, Dark},
        {"LXQt Clearlooks",
         {.gtkThemeName = "Adwaita-dark", .lxqtTheme = "Clearlooks", .currentDesktop = "LXQt"},
         Light,
         Light},
        {"LXQt system: the portal",
         {.portalColorScheme = 1u, .lxqtTheme = "system", .currentDesktop = "LXQt"},
         Dark,
         Dark},

        // KDE: the panel by Plasma's theme, windows by the colour scheme.
        {"Breeze Dark panel, light windows",
         {.portalColorScheme = 2u,
          .kdeColorScheme = "BreezeLight",
          .plasmaTheme = "breeze-dark",
          .currentDesktop = "KDE"},
         Dark,
         Light},
        {"Breeze Light panel, dark windows",
         {.kdeColorScheme = "BreezeDark", .plasmaTheme = "breeze-light", .currentDesktop = "KDE"},
         Light,
         Dark},
        {"the default Plasma theme takes the colour scheme",
         {.gtkThemeName = "Adwaita", .kdeColorScheme = "BreezeDark", .plasmaTheme = "default", .currentDesktop = "KDE"},
         Dark,
         Dark},
        {"KDE window colour alone", {.kdeWindowBackground = lightWindow, .currentDesktop = "KDE"}, Light, Light},
        {"KDE's files missing: the portal before GTK's",
         {.portalColorScheme = 2u, .gtkThemeName = "Breeze-dark-gtk", .currentDesktop = "KDE"},
         Light,
         Light},
        {"KDE's files missing, no portal: GTK's",
         {.gtkThemeName = "Breeze-dark-gtk", .currentDesktop = "KDE"},
         Dark,
         Dark},

        // GNOME: the top bar is dark; windows take the portal (GNOME's own setting).
        {"GNOME", {.currentDesktop = "GNOME"}, Dark, Unknown},
        {"GNOME in a list, light everywhere",
         {.portalColorScheme = 2u, .gtkThemeName = "Adwaita", .currentDesktop = "ubuntu:GNOME"},
         Dark,
         Light},
        {"GNOME prefers dark", {.portalColorScheme = 1u, .currentDesktop = "GNOME"}, Dark, Dark},
        {"GNOME Flashback's panel is no top bar",
         {.gtkThemeName = "Adwaita", .currentDesktop = "GNOME-Flashback:GNOME"},
         Light,
         Light},
    };
    // Every case checks both tones, so a ranking change that moves only one of them is still
    // caught.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DesktopColorScheme::panelTone(c.clues), c.panel);
        EXPECT_EQ(DesktopColorScheme::applicationTone(c.clues), c.windows);
    }
    // Unknown maps to an empty optional rather than to a default colour.
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Dark), kWhite);
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Light), kBlack);
    EXPECT_EQ(DesktopColorScheme::textColorFor(Tone::Unknown), std::nullopt);
}

// The lightness of an LXQt theme's panel, from the background of
// "LXQtPanel #BackgroundWidget" in its lxqt-panel.qss: the mean of the
// colours given there; palette(text) is dark under the usual light palette,
// palette(window) is the palette's own. None when it cannot be told.
std::optional<double> lxqtPanelLightness(const QString& qss) {
    // Only the first occurrence of the selector counts; a stylesheet without it gives no answer.
    const qsizetype selector = qss.indexOf(QLatin1String("LXQtPanel #BackgroundWidget"));
    if (selector < 0) return std::nullopt;
    // The rule body runs from the first '{' after the selector to the next '}'. Both positions are
    // checked together once both searches are done.
    const qsizetype open = qss.indexOf(QLatin1Char('{'), selector);
    const qsizetype close = qss.indexOf(QLatin1Char('}'), open);
    if (open < 0 || close < 0) return std::nullopt;
    const QString block = qss.mid(open + 1, close - open - 1);
    // Takes the first "background" inside the body, which also matches background-color. Its value
    // runs to the next ';'. A missing ';' yields a negative length, which QString::mid takes as
    // the rest of the body.
    const qsizetype background = block.indexOf(QLatin1String("background"));
    if (background < 0) return std::nullopt;
    const QString value = block.mid(background, block.indexOf(QLatin1Char(';'), background) - background);
    // palette(text) counts as fully dark, as the comment above says. Any other palette() colour
    // depends on the running palette and gives no answer.
    if (value.contains(QLatin1String("palette(text)"))) return 0.0;
    if (value.contains(QLatin1String("palette("))) return std::nullopt;
    // Matches six-digit hex colours and the first three numbers of rgb() or rgba(); an alpha value
    // is not read. Static, so it is compiled once.
    static const QRegularExpression colour(
        QStringLiteral(R"(#([0-9a-fA-F]{6})\b|rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+))"));
    double sum = 0;
    int count = 0;
    for (auto it = colour.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An empty first capture means the rgb() alternative matched.
        const QColor c = m.captured(1).isEmpty()
                             ? QColor(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
                             : QColor(QLatin1Char('#') + m.captured(1));
        // Perceived lightness of one colour with weights 0.299, 0.587 and 0.114, averaged over
        // every colour in the value. A gradient from #000000 to #ffffff averages (0 + 1) / 2 =
        // 0.5, which counts as Light, since only values below 0.5 are Dark.
        sum += 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
        ++count;
    }
    // No colour found, as for a value like transparent, gives no answer.
    return count ? std::optional<double>(sum / count) : std::nullopt;
}

// Compares lxqtPanelTone, which is given only the theme's name, with the lightness measured in
// each installed theme's panel stylesheet. Themes whose panel takes the palette's colour must be
// Unknown. More than five themes must be decided by their colours, so a nearly empty themes folder
// fails.
TEST(DesktopColorSchemeDecision, LXQtsStockThemesAreToldByTheirPanelsBackground) {
    // The themes installed here decide, when LXQt is installed.
    const QDir themes(QStringLiteral("/usr/share/lxqt/themes"));
    const QStringList names = themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (names.isEmpty()) GTEST_SKIP() << "no LXQt themes on this machine";
    int told = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile qss(themes.filePath(name + "/lxqt-panel.qss"));
        // A theme without a readable panel stylesheet is skipped and not counted.
        if (!qss.open(QIODevice::ReadOnly)) continue;
        const std::optional<double> lightness = lxqtPanelLightness(QString::fromUtf8(qss.readAll()));
        if (!lightness) {
            EXPECT_EQ(DesktopColorScheme::lxqtPanelTone(name), Tone::Unknown) << "a panel of the palette's colour";
            continue;
        }
        EXPECT_EQ(DesktopColorScheme::lxqtPanelTone(name), *lightness < 0.5 ? Tone::Dark : Tone::Light)
            << "lightness " << *lightness;
        ++told;
    }
    EXPECT_GT(told, 5);
    // Themes of one's own: by their name, else unknown.
    EXPECT_EQ(DesktopColorScheme::lxqtPanelTone("My-Dark-Panel"), Tone::Dark);
    EXPECT_EQ(DesktopColorScheme::lxqtPanelTone("mine"), Tone::Unknown);
    EXPECT_EQ(DesktopColorScheme::lxqtPanelTone(""), Tone::Unknown);
}

// Writes in place, with no rename, after creating the parent folder; the QFile closes when it
// leaves scope. replaceFile is the renaming variant.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Clues start with stale values, so each case also shows that a missing or unusable file clears
// its fields. Blanks around keys and values are trimmed, and the last duplicate key wins. CR line
// ends are accepted, and only [Settings] counts. A flag that is not boolean gives no value. KDE's
// [$e] key suffix is accepted. BackgroundNormal drops an alpha, while a channel of 300 or only two
// numbers gives none.
TEST(DesktopColorSchemeFiles, GtkAndKdeSettingsAreReadDefensively) {
    struct Case {
        const char* label;
        std::optional<QByteArray> gtk;  // settings.ini; none: no file
        std::optional<QByteArray> kde;  // kdeglobals
        QString theme;
        std::optional<bool> prefersDark;
        QString scheme;
        std::optional<QColor> window;
    };
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, "", std::nullopt, "", std::nullopt},
        {"GTK",
         QByteArray("# a comment\n[Settings]\ngtk-theme-name = Adwaita-dark \ngtk-application-prefer-dark-theme=1\n"),
         std::nullopt, "Adwaita-dark", true, "", std::nullopt},
        {"GTK words and the last value",
         QByteArray(
             "[Settings]\ngtk-theme-name=Old\ngtk-theme-name=Greybird\r\ngtk-application-prefer-dark-theme=false\n"),
         std::nullopt, "Greybird", false, "", std::nullopt},
        {"GTK keys of another group", QByteArray("[Other]\ngtk-theme-name=Adwaita-dark\n"), std::nullopt, "",
         std::nullopt, "", std::nullopt},
        {"GTK flag not a boolean", QByteArray("[Settings]\ngtk-application-prefer-dark-theme=maybe\n"), std::nullopt,
         "", std::nullopt, "", std::nullopt},
        {"KDE", std::nullopt,
         QByteArray("[General]\nColorScheme[$e]=BreezeDark\n\n[Colors:Window]\nBackgroundNormal=49,54,59\n"), "",
         std::nullopt, "BreezeDark", QColor(49, 54, 59)},
        {"KDE background with alpha and blanks", std::nullopt,
         QByteArray("[Colors:Window]\nBackgroundNormal= 239, 240, 241, 255\n"), "", std::nullopt, "",
         QColor(239, 240, 241)},
        {"KDE malformed colours", std::nullopt, QByteArray("[Colors:Window]\nBackgroundNormal=300,0,0\n"), "",
         std::nullopt, "", std::nullopt},
        {"KDE two channels", std::nullopt, QByteArray("[Colors:Window]\nBackgroundNormal=1,2\n"), "", std::nullopt, "",
         std::nullopt},
        {"binary junk", QByteArray("\0\xff[Settings\n=\n[Settings]\n=x\n", 24), QByteArray("\xfe\xfe\n[", 4), "",
         std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh configuration root per case, so files from one case never reach the next.
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        if (c.gtk) writeFile(config.path() + "/gtk-3.0/settings.ini", *c.gtk);
        if (c.kde) writeFile(config.path() + "/kdeglobals", *c.kde);
        Clues clues{.gtkThemeName = "stale", .gtkPrefersDark = true, .kdeColorScheme = "stale"};
        DesktopColorScheme::readThemeFiles(config.path(), clues);
        EXPECT_EQ(clues.gtkThemeName, c.theme);
        EXPECT_EQ(clues.gtkPrefersDark, c.prefersDark);
        EXPECT_EQ(clues.kdeColorScheme, c.scheme);
        EXPECT_EQ(clues.kdeWindowBackground, c.window);
    }

    // A folder where a file should be, and a file far too large, are no settings.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(QDir().mkpath(config.path() + "/gtk-3.0/settings.ini"));
    // 2 << 20 adds 2,097,152 '#' bytes after a valid ColorScheme line, and even that first line
    // must not be read.
    writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeDark\n" + QByteArray(2 << 20, '#') + "\n");
    Clues clues;
    DesktopColorScheme::readThemeFiles(config.path(), clues);
    EXPECT_EQ(clues.gtkThemeName, "");
    EXPECT_EQ(clues.kdeColorScheme, "");
}

// Puts the wanted theme under the Net group and a decoy ThemeName under Gtk, so a reader taking
// any ThemeName would get "not this one".
QByteArray xsettings(const QByteArray& theme) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
           "  <property name=\"Net\" type=\"empty\">\n"
           "    <property name=\"IconThemeName\" type=\"string\" value=\"elementary\"/>\n"
           "    <property name=\"ThemeName\" type=\"string\" value=\"" +
           theme +
           "\"/>\n  </property>\n"
           "  <property name=\"Gtk\" type=\"empty\">\n"
           "    <property name=\"ThemeName\" type=\"string\" value=\"not this one\"/>\n  </property>\n</channel>\n";
}

// Each file is read from its own path below the root. xsettings.xml gives Net/ThemeName only when
// its type is string. lxqt.conf gives theme from [General], not [Qt], and plasmarc gives name from
// [Theme] only. Broken XML is logged once, with the file's name.
TEST(DesktopColorSchemeFiles, XfceLxqtAndPlasmaSettingsAreReadDefensively) {
    struct Case {
        const char* label;
        const char* file;  // below the configuration folder
        QByteArray content;
        QString xfce;
        QString lxqt;
        QString plasma;
        bool logged;  // the file is skipped with a line
    };
    const std::vector<Case> cases = {
        {"xsettings", "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml", xsettings("Greybird-dark"), "Greybird-dark", "",
         "", false},
        {"xsettings without the theme", "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml",
         "<channel name=\"xsettings\"><property name=\"Net\" type=\"empty\"/></channel>", "", "", "", false},
        {"xsettings theme of another kind", "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml",
         "<channel><property name=\"Net\"><property name=\"ThemeName\" type=\"int\" value=\"3\"/></property></channel>",
         "", "", "", false},
        {"xsettings cut short", "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml", xsettings("Adwaita-dark").left(200),
         "", "", "", true},
        {"xsettings not XML", "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml", QByteArray("\0\xff<<", 4), "", "", "",
         true},
        {"lxqt.conf", "lxqt/lxqt.conf", "[General]\nicon_theme=breeze\ntheme=kvantum\n\n[Qt]\ntheme=no\n", "",
         "kvantum", "", false},
        {"plasmarc", "plasmarc", "[Theme]\nname=breeze-dark\n", "", "", "breeze-dark", false},
        {"plasmarc of another group", "plasmarc", "[General]\nname=breeze-dark\n", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        writeFile(config.path() + '/' + c.file, c.content);
        // Stale values again: every read must overwrite these three fields.
        Clues clues{.plasmaTheme = "stale", .xfceThemeName = "stale", .lxqtTheme = "stale"};
        // A new capture per case, so lines() counts only what this case's reads logged.
        KVXLogCapture log;
        DesktopColorScheme::readThemeFiles(config.path(), clues);
        EXPECT_EQ(clues.xfceThemeName, c.xfce);
        EXPECT_EQ(clues.lxqtTheme, c.lxqt);
        EXPECT_EQ(clues.plasmaTheme, c.plasma);
        // An ASSERT, so lines()[0] below is read only when a line exists.
        ASSERT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains("xsettings.xml")) << log.lines()[0];
            // Read again (the folder changed): the same trouble is not told twice.
            DesktopColorScheme::readThemeFiles(config.path(), clues);
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }

    // Unreadable, a folder in a file's place, and oversized: each skipped with one line.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    writeFile(config.path() + "/lxqt/lxqt.conf", "[General]\ntheme=dark\n");
    // Clearing every permission makes the file unreadable to ordinary users; root still reads it,
    // which the expectation below allows for.
    QFile(config.path() + "/lxqt/lxqt.conf").setPermissions(QFileDevice::Permissions());
    // plasmarc made a folder, which must be reported as no regular file.
    ASSERT_TRUE(QDir().mkpath(config.path() + "/plasmarc"));
    // A valid channel followed by over 2 MiB of spaces: the size alone rejects it.
    writeFile(config.path() + "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml",
              xsettings("Adwaita-dark") + QByteArray(2 << 20, ' '));
    Clues clues;
    KVXLogCapture log;
    DesktopColorScheme::readThemeFiles(config.path(), clues);
    EXPECT_EQ(clues.lxqtTheme, QFile(config.path() + "/lxqt/lxqt.conf").open(QIODevice::ReadOnly) ? "dark" : "")
        << "unreadable unless the tests run as root";
    EXPECT_EQ(clues.plasmaTheme, "");
    EXPECT_EQ(clues.xfceThemeName, "");
    EXPECT_TRUE(log.contains("plasmarc is no regular file"));
    EXPECT_TRUE(log.contains("xsettings.xml is larger than"));
}

// "auto" in any case is understood and gives no colour. "light" and "dark", trimmed and in any
// case, give white and black text. "#" with exactly six hex digits gives that colour. Five digits,
// a non-hex digit, a sign, colour names, the empty string and non-string values are not understood
// and give no colour.
TEST(DesktopColorSchemeSetting, TheUsersTextColourOverridesEverything) {
    struct Case {
        KVXValue value;
        bool understood;
        std::optional<QColor> color;
    };
    const std::vector<Case> cases = {
        {KVXValue("auto"), true, std::nullopt},
        {KVXValue("AUTO"), true, std::nullopt},
        {KVXValue("light"), true, kWhite},
        {KVXValue(" Dark "), true, kBlack},
        {KVXValue("#1a2B3c"), true, QColor(0x1a, 0x2b, 0x3c)},
        {KVXValue("#1a2b3"), false, std::nullopt},
        {KVXValue("#1a2b3g"), false, std::nullopt},
        {KVXValue("#+1a2b3"), false, std::nullopt},
        {KVXValue("red"), false, std::nullopt},
        {KVXValue(""), false, std::nullopt},
        {KVXValue(1.0), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.isString() ? c.value.stringValue() : "a number");
        // Starts at the opposite of the expected answer, so the call must write it in every case.
        bool understood = !c.understood;
        EXPECT_EQ(DesktopColorScheme::colorForSetting(c.value, &understood), c.color);
        EXPECT_EQ(understood, c.understood);
    }

    // This machine's setting before any host's; a setting not understood is
    // logged and leaves the desktop's colours.
    test::qtTestApplication();
    StripColors colors;
    // A desktop colour that no setting produces, so falling back to it shows.
    colors.setDesktopText(QColor(1, 2, 3));
    KVXMemoryPreferencesStore store;
    const char* domain = KVXMessages::kAgentIdentifier;
    // The AnyHost value decides while alone; the CurrentHost value set next then wins over it.
    store.setValue(domain, KVXPreferencesScope::AnyHost, "StripTextColor", KVXValue("dark"));
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), kBlack);
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", KVXValue("#00ff00"));
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(0, 255, 0));
    // Not an accepted word: logged once with key and value, and the text falls back to (1,2,3).
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", KVXValue("chartreuse"));
    KVXLogCapture log;
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(1, 2, 3));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("StripTextColor"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("chartreuse"), std::string::npos) << log.lines()[0];
    // With both values removed, applyUserSetting also drops the override set by hand, and logs
    // nothing more.
    store.setValue(domain, KVXPreferencesScope::CurrentHost, "StripTextColor", std::nullopt);
    store.setValue(domain, KVXPreferencesScope::AnyHost, "StripTextColor", std::nullopt);
    colors.setOverride(kWhite);
    DesktopColorScheme::applyUserSetting(store, colors);
    EXPECT_EQ(colors.text(), QColor(1, 2, 3));
    EXPECT_EQ(log.lines().size(), 1u);
}

// The settings portal on a bus connection of its own: answers Read for the
// colour scheme (the value wrapped twice, as the portal does), holds its
// answers while asked to, and announces changes.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Uses a separately named connection, so the portal answers as a bus client apart from the
    // session connection DesktopColorScheme uses. isServing is true only when both the object and
    // the service name were registered.
    FakeSettingsPortal()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {
        serving_ = connection_.registerObject(QString::fromLatin1(DesktopColorScheme::kPortalPath), this,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                   connection_.registerService(QString::fromLatin1(DesktopColorScheme::kPortalService));
    }
    // Unregisters in the reverse order of registration. It replaces its own copy with an
    // unconnected QDBusConnection before closing the named connection.
    ~FakeSettingsPortal() override {
        connection_.unregisterService(QString::fromLatin1(DesktopColorScheme::kPortalService));
        connection_.unregisterObject(QString::fromLatin1(DesktopColorScheme::kPortalPath));
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool isServing() const { return serving_; }
    // Emits the change with the value in a single QDBusVariant.
    void announce(const QString& nameSpace, const QString& key, uint value) {
        emit SettingChanged(nameSpace, key, QDBusVariant(value));
    }
    // Answers the Read calls held so far.
    void answerHeld() {
        // Replies go out in the order the calls arrived, built from whatever scheme holds now
        // rather than when they were asked.
        for (const QDBusMessage& call : held_) connection_.send(answerTo(call));
        held_.clear();
    }

    std::optional<uint> scheme;  // none: the setting is unknown
    // While true, each Read waits in held_ until answerHeld.
    bool holding = false;
    // Counts every Read, held or answered; tests wait on it to know a request reached the portal.
    int reads = 0;

public slots:
    // setDelayedReply makes Qt discard the returned value. The reply is sent by hand, now or
    // later, built from message(), the incoming call this slot is handling.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        setDelayedReply(true);
        if (holding)
            held_.push_back(message());
        else
            connection_.send(answerTo(message(), nameSpace, key));
        return {};
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    // Held calls pass no names, so these are taken from the call's own arguments. Anything but
    // org.freedesktop.appearance color-scheme with a known scheme is refused with NotFound. Scheme
    // 1 replies as a QDBusVariant holding a QDBusVariant holding uint 1.
    QDBusMessage answerTo(const QDBusMessage& call, QString nameSpace = {}, QString key = {}) const {
        if (nameSpace.isEmpty()) {
            nameSpace = call.arguments().value(0).toString();
            key = call.arguments().value(1).toString();
        }
        if (!scheme || nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found"));
        return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme)))));
    }

    QDBusConnection connection_;
    bool serving_ = false;
    std::vector<QDBusMessage> held_;
};

// Needs a session bus. The observer appends each text colour StripColors reports to seen. scheme()
// builds an unstarted DesktopColorScheme on these colours, the session bus and config.
class DesktopColorSchemePortal : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
        // The id from addObserver, kept so TearDown can remove the observer.
        observer = colors.addObserver([this] { seen.push_back(colors.text()); });
    }
    void TearDown() override { colors.removeObserver(observer); }
    std::unique_ptr<DesktopColorScheme> scheme(const QString& desktop) {
        return std::make_unique<DesktopColorScheme>(colors, QDBusConnection::sessionBus(), config.path(), desktop);
    }

    QTemporaryDir config;
    StripColors colors;
    std::vector<QColor> seen;  // every new text colour, in order
    int observer = 0;
};

// The portal's Read is held, so start must decide from settings.ini alone (Adwaita, light, black).
// The portal's dark answer turns the text white only once it is released.
TEST_F(DesktopColorSchemePortal, StartDecidesAtOnceThenThePortalsAnswerAndItsChangesFollow) {
    writeFile(config.path() + "/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    colors.setDesktopText(QColor(1, 2, 3));  // something before, so the first decision shows
    seen.clear();
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.scheme = 1u;
    portal.holding = true;
    auto desktop = scheme("XFCE");
    desktop->start();
    // Start-up does not wait for the portal: the light theme file decides first.
    EXPECT_EQ(seen, std::vector<QColor>{kBlack});
    ASSERT_TRUE(test::spinUntil([&] { return portal.reads == 1; }));
    portal.answerHeld();
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), kWhite);
    EXPECT_EQ(desktop->clues().portalColorScheme, 1u);

    // Changes of other settings, of other namespaces, or to "no preference"
    // (the theme file decides again) come in between; only the colour scheme
    // counts.
    seen.clear();
    // 2 turns the text black. accent-color, the GNOME namespace and 0 (back to Adwaita, still
    // light) leave it black. 1 turns it white, hence exactly two entries.
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    portal.announce("org.freedesktop.appearance", "accent-color", 1);
    portal.announce("org.gnome.desktop.interface", "color-scheme", 1);
    portal.announce("org.freedesktop.appearance", "color-scheme", 0);
    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 2 && seen.back() == kWhite; }));
    EXPECT_EQ(seen, (std::vector<QColor>{kBlack, kWhite}));
}

// The held dark answer is released only after a light change. Had it been applied, seen would hold
// white, black, white after the first black instead of just one white.
TEST_F(DesktopColorSchemePortal, AnAnswerOlderThanAChangeIsIgnored) {
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.scheme = 1u;
    portal.holding = true;
    auto desktop = scheme("XFCE");
    desktop->start();
    ASSERT_TRUE(test::spinUntil([&] { return portal.reads == 1; }));
    // A colour no tone gives, so the black from the change shows up in seen.
    colors.setDesktopText(QColor(1, 2, 3));
    seen.clear();
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty(); }));
    // The answer says dark but was asked before the change; the changes
    // after it come in order behind it.
    portal.answerHeld();
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 2 && seen.back() == kWhite; }));
    EXPECT_EQ(seen, (std::vector<QColor>{kBlack, kWhite}));
}

// Cases where the portal has no colour-scheme value: either a fake portal that refuses Read or no
// portal service at all. text is the colour right after start, and afterPortal is the colour once
// the opposite tone is announced. GNOME's top bar and KDE's kdeglobals ignore the announcement,
// while on Openbox the portal outranks kdeglobals.
TEST_F(DesktopColorSchemePortal, WithoutThePortalsSettingTheFilesAndTheDesktopDecide) {
    struct Case {
        const char* desktop;
        std::optional<QByteArray> kdeglobals;
        bool portal;  // a portal that does not know the setting, else none at all
        QColor text;
        QColor afterPortal;  // once the portal announces the opposite of `text`
    };
    const std::vector<Case> cases = {
        {"GNOME", std::nullopt, false, kWhite, kWhite},
        // GNOME's top bar stays dark whatever the portal says (a deliberate change:
        // the portal's light used to win).
        {"GNOME", std::nullopt, true, kWhite, kWhite},
        {"KDE", QByteArray("[General]\nColorScheme=BreezeDark\n"), false, kWhite, kWhite},
        // The desktop's own setting before the portal's.
        {"KDE", QByteArray("[Colors:Window]\nBackgroundNormal=239,240,241\n"), true, kBlack, kBlack},
        // A desktop without a setting of its own: the portal before the files.
        {"Openbox", QByteArray("[Colors:Window]\nBackgroundNormal=239,240,241\n"), true, kBlack, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.portal ? " with a portal" : " without a portal"));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (c.kdeglobals) writeFile(folder.path() + "/kdeglobals", *c.kdeglobals);
        // Built per case only when wanted; an empty optional means no service answers on the bus.
        std::optional<FakeSettingsPortal> portal;
        if (c.portal) {
            portal.emplace();
            ASSERT_TRUE(portal->isServing());
        }
        colors.setDesktopText(QColor(1, 2, 3));
        seen.clear();
        DesktopColorScheme desktop(colors, QDBusConnection::sessionBus(), folder.path(), c.desktop);
        desktop.start();
        EXPECT_EQ(seen, std::vector<QColor>{c.text});
        if (portal) {
            ASSERT_TRUE(test::spinUntil([&] { return portal->reads == 1; }));
            // A change behind the refusal: once it is seen, the refusal was handled.
            const uint opposite = c.text == kWhite ? 2u : 1u;
            portal->announce("org.freedesktop.appearance", "color-scheme", opposite);
            // Waits on the clue rather than the colour, since on GNOME and KDE the colour must not
            // move.
            ASSERT_TRUE(test::spinUntil([&] { return desktop.clues().portalColorScheme == opposite; }));
            EXPECT_EQ(colors.text(), c.afterPortal);
        } else {
            // With no portal there is nothing to wait on: after twenty event-loop turns there must
            // be no second colour and no portal clue.
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_EQ(desktop.clues().portalColorScheme, std::nullopt);
        }
    }
}

// A settings file replaced as desktops do: a new file renamed over the old one.
void replaceFile(const QString& path, const QByteArray& content) {
    // writeFile creates any missing folders for the ".new" sibling, and the rename then swaps it
    // in, so the watch must catch a replaced file and not only a modified one.
    writeFile(path + ".new", content);
    ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
}

// Starts with neither xsettings.xml nor its folders, so the watch must notice folders made later.
// Each settled change emits tonesChanged once, so the burst of three rewrites adds one, ending on
// Arc-Dark with white text. The wait of three settle periods shows that no late emission follows.
TEST_F(DesktopColorSchemePortal, SettingsFilesReplacedByRenamingAreFollowed) {
    const QString xsettingsFile = config.path() + "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
    auto desktop = scheme("XFCE");
    int changes = 0;
    QObject::connect(desktop.get(), &DesktopColorScheme::tonesChanged, [&] { ++changes; });
    desktop->start();
    EXPECT_EQ(desktop->panelTone(), Tone::Unknown);
    // The start's own emissions are not counted.
    changes = 0;

    // The folders are made after the start, as at a desktop's first login.
    replaceFile(xsettingsFile, xsettings("Greybird-dark"));
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kWhite; }));
    EXPECT_EQ(desktop->applicationTone(), Tone::Dark);
    replaceFile(xsettingsFile, xsettings("Greybird"));
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kBlack; }));
    EXPECT_EQ(changes, 2);

    // Changes in a burst are read once they settle, and the last one holds.
    for (const char* theme : {"Adwaita-dark", "Adwaita", "Arc-Dark"}) replaceFile(xsettingsFile, xsettings(theme));
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kWhite; }));
    test::spinFor(std::chrono::milliseconds(3 * DesktopColorScheme::kSettleMilliseconds));
    EXPECT_EQ(changes, 3);

    // A damaged file gives no clue: the portal and the others decide again.
    replaceFile(xsettingsFile, "<channel name=\"xsettings\"><property");
    ASSERT_TRUE(test::spinUntil([&] { return desktop->panelTone() == Tone::Unknown; }));
}

// On LXQt the lxqt.conf theme outranks the light portal: Clearlooks gives black and dark gives
// white. A [General] without a theme falls back to the portal's light.
TEST_F(DesktopColorSchemePortal, TheDesktopsOwnFileDecidesOverThePortalAndIsFollowed) {
    FakeSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.scheme = 2u;
    writeFile(config.path() + "/lxqt/lxqt.conf", "[General]\ntheme=Clearlooks\n");
    auto desktop = scheme("LXQt");
    desktop->start();
    ASSERT_TRUE(test::spinUntil([&] { return portal.reads == 1; }));
    // Gives the portal's answer time to arrive, so black is checked after it was taken in.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(colors.text(), kBlack);
    replaceFile(config.path() + "/lxqt/lxqt.conf", "[General]\ntheme=dark\n");
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kWhite; })) << "the light portal does not decide on LXQt";
    // Without its theme, the portal's light.
    replaceFile(config.path() + "/lxqt/lxqt.conf", "[General]\n");
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kBlack; }));
}

// xfconfd's bus object on a connection of its own: announces property changes.
class FakeXfconf : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")

public:
    // The same separate-connection pattern as the portal, with only its signals exported.
    FakeXfconf()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-xfconf"))) {
        serving_ = connection_.registerObject(QString::fromLatin1(DesktopColorScheme::kXfconfPath), this,
                                              QDBusConnection::ExportAllSignals) &&
                   connection_.registerService(QString::fromLatin1(DesktopColorScheme::kXfconfService));
    }
    ~FakeXfconf() override {
        connection_.unregisterService(QString::fromLatin1(DesktopColorScheme::kXfconfService));
        connection_.unregisterObject(QString::fromLatin1(DesktopColorScheme::kXfconfPath));
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-xfconf"));
    }
    bool isServing() const { return serving_; }
    // The value may be any QVariant, so a test can announce a non-string theme.
    void announce(const QString& channel, const QString& property, const QVariant& value) {
        emit PropertyChanged(channel, property, QDBusVariant(value));
    }
    void remove(const QString& channel, const QString& property) { emit PropertyRemoved(channel, property); }

signals:
    void PropertyChanged(const QString& channel, const QString& property, const QDBusVariant& value);
    void PropertyRemoved(const QString& channel, const QString& property);

private:
    QDBusConnection connection_;
    bool serving_ = false;
};

// A PropertyChanged for channel xsettings and property /Net/ThemeName sets xfceThemeName; other
// channels and properties are ignored. That value outranks a re-read of the older xsettings.xml. A
// non-string value is logged and clears the theme, and so does PropertyRemoved, after which GTK's
// Adwaita decides Light.
TEST_F(DesktopColorSchemePortal, XfconfsAnnouncementsAreFollowedAndHoldOverItsOlderFile) {
    const QString xsettingsFile = config.path() + "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
    writeFile(xsettingsFile, xsettings("Greybird"));
    auto desktop = scheme("XFCE");
    desktop->start();
    EXPECT_EQ(colors.text(), kBlack);
    // xfconfd starts after the agent (it is started on demand).
    FakeXfconf xfconf;
    ASSERT_TRUE(xfconf.isServing());
    // A pause between the service appearing and its first announcement.
    test::spinFor(std::chrono::milliseconds(100));
    xfconf.announce("xfce4-panel", "/Net/ThemeName", QString("Greybird-dark"));   // another channel
    xfconf.announce("xsettings", "/Net/IconThemeName", QString("Adwaita-dark"));  // another property
    xfconf.announce("xsettings", "/Net/ThemeName", QString("Greybird-dark"));
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kWhite; }));
    EXPECT_EQ(desktop->clues().xfceThemeName, "Greybird-dark");

    // xfconfd saves its file later: meanwhile other files change, and the
    // older xsettings.xml is read again, but what xfconfd said holds.
    writeFile(config.path() + "/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    // Three settle periods let the re-read caused by settings.ini finish before the colour is
    // checked.
    test::spinFor(std::chrono::milliseconds(3 * DesktopColorScheme::kSettleMilliseconds));
    EXPECT_EQ(colors.text(), kWhite);

    // A value that is no text is logged and gives no theme; a removed one neither.
    KVXLogCapture log;
    xfconf.announce("xsettings", "/Net/ThemeName", 42);
    ASSERT_TRUE(test::spinUntil([&] { return desktop->clues().xfceThemeName.isEmpty(); }));
    EXPECT_TRUE(log.contains("xfconf")) << (log.lines().empty() ? "" : log.lines()[0]);
    xfconf.announce("xsettings", "/Net/ThemeName", QString("Adwaita-dark"));
    ASSERT_TRUE(test::spinUntil([&] { return colors.text() == kWhite; }));
    xfconf.remove("xsettings", "/Net/ThemeName");
    ASSERT_TRUE(test::spinUntil([&] { return desktop->clues().xfceThemeName.isEmpty(); }));
    EXPECT_EQ(desktop->panelTone(), Tone::Light) << "GTK's light theme decides";
}

// followUserSetting listens for kDefaultIsChanging on the in-process centre. Only StripTextColor
// in the agent's domain applies, and it does so during postNotification with no event loop turn.
// An unreadable colour is logged once, and GNOME's automatic white returns.
TEST_F(DesktopColorSchemePortal, TheUsersColourAnnouncedInTheAgentsDomainAppliesAtOnce) {
    auto store = std::make_shared<KVXMemoryPreferencesStore>();
    auto center = std::make_shared<KVXInProcessNotificationCenter>();
    auto desktop = scheme("GNOME");
    desktop->start();
    desktop->followUserSetting(center, store);
    EXPECT_EQ(colors.text(), kWhite);
    // Stores the value for AnyHost, then posts the matching notification with domain, key and
    // value.
    const auto announce = [&](const char* domain, const char* key, const char* value) {
        store->setValue(domain, KVXPreferencesScope::AnyHost, key, KVXValue(value));
        center->postNotification(KVXMessages::kDefaultIsChanging, {{KVXMessages::kDomainKey, KVXValue(domain)},
                                                                   {KVXMessages::kKeyKey, KVXValue(key)},
                                                                   {KVXMessages::kValueKey, KVXValue(value)}});
    };
    announce(KVXMessages::kAgentIdentifier, "StripTextColor", "#102030");
    EXPECT_EQ(colors.text(), QColor(0x10, 0x20, 0x30));
    // The same key in the configuration's domain, and other keys, are not the colour.
    announce(KVXMessages::kSettingsDomain, "StripTextColor", "dark");
    announce(KVXMessages::kAgentIdentifier, "StatusBarMode", "window");
    EXPECT_EQ(colors.text(), QColor(0x10, 0x20, 0x30));
    KVXLogCapture log;
    announce(KVXMessages::kAgentIdentifier, "StripTextColor", "#10203");
    EXPECT_EQ(colors.text(), kWhite) << "nonsense counts as automatic";
    EXPECT_EQ(log.lines().size(), 1u);
    announce(KVXMessages::kAgentIdentifier, "StripTextColor", "auto");
    EXPECT_EQ(colors.text(), kWhite);
}

}  // namespace

#include "DesktopColorSchemeTest.moc"
