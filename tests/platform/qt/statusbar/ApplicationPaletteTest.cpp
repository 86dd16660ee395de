// The application's palette by the desktop's tone: the dark palette reads
// well, the agent follows the panel (and the user's strip colour), the
// configuration window the desktop's tone for windows, and the application
// gets its own style and palette back when the desktop turns light.

#include "platform/qt/statusbar/ApplicationPalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProxyStyle>
#include <QStyle>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/qt/statusbar/StripColors.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using Tone = DesktopColorScheme::Tone;

namespace {

// Linearises one sRGB channel given in 0..1. Up to 0.03928 it scales by 1/12.92, and above that it
// follows the 2.4 power curve, so 0 stays 0 and 1 stays 1.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Relative luminance as the weighted sum of the linear channels; the weights add up to 1, so white
// gives 1 and black gives 0.
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Contrast ratio of two colours, whatever their order: the lighter luminance plus 0.05 over the
// darker plus 0.05. White on black gives 1.05 / 0.05 = 21, and a colour on itself gives 1.
double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A valid user strip colour decides alone, whatever the tone: light text (white, or the pale
// #ffd0a0) asks for the dark palette and dark text for the light one. Without a colour, only
// Tone::Dark gives the dark palette, and Unknown stays light. An invalid QColor counts as no
// colour, so Tone::Dark still wins there.
TEST(ApplicationPaletteDecision, TheUsersStripColourThenThePanelsTone) {
    struct Case {
        const char* label;
        Tone tone;
        std::optional<QColor> userText;
        bool dark;
    };
    const std::vector<Case> cases = {
        {"dark desktop", Tone::Dark, std::nullopt, true},
        {"light desktop", Tone::Light, std::nullopt, false},
        {"unknown desktop", Tone::Unknown, std::nullopt, false},
        {"light text is for a dark panel", Tone::Light, QColor(Qt::white), true},
        {"dark text is for a light panel", Tone::Dark, QColor(Qt::black), false},
        {"a pale custom colour", Tone::Unknown, QColor("#ffd0a0"), true},
        {"a deep custom colour", Tone::Dark, QColor("#203060"), false},
        {"an invalid colour says nothing", Tone::Dark, QColor(), true},
    };
    for (const Case& c : cases) {
        // Each failing expectation is reported with the case's label.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ApplicationPalette::wantsDark(c.tone, c.userText), c.dark);
    }
}

// isDarkPalette must recognise darkPalette. Every text role listed must reach a contrast of at
// least 4.5 on the ground it is drawn on, in the active, disabled and inactive groups given.
TEST(ApplicationPaletteDecision, TheDarkPalettesTextsReadWellOnTheirGrounds) {
    const QPalette palette = ApplicationPalette::darkPalette();
    EXPECT_TRUE(ApplicationPalette::isDarkPalette(palette));
    struct Pair {
        QPalette::ColorGroup group;
        QPalette::ColorRole text;
        QPalette::ColorRole ground;
    };
    const std::vector<Pair> pairs = {
        {QPalette::Active, QPalette::WindowText, QPalette::Window},
        {QPalette::Active, QPalette::Text, QPalette::Base},
        {QPalette::Active, QPalette::Text, QPalette::AlternateBase},
        {QPalette::Active, QPalette::ButtonText, QPalette::Button},
        {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::Active, QPalette::Link, QPalette::Base},
        {QPalette::Active, QPalette::PlaceholderText, QPalette::Base},
        // Disabled menu rows and controls stay readable.
        {QPalette::Disabled, QPalette::WindowText, QPalette::Window},
        {QPalette::Disabled, QPalette::Text, QPalette::Base},
        {QPalette::Disabled, QPalette::ButtonText, QPalette::Button},
        {QPalette::Inactive, QPalette::WindowText, QPalette::Window},
    };
    for (const Pair& p : pairs) {
        // Group and roles are unscoped Qt enums, so std::to_string prints their numeric values and
        // a failure names the pair by numbers.
        SCOPED_TRACE(std::to_string(p.group) + "/" + std::to_string(p.text) + " on " + std::to_string(p.ground));
        EXPECT_GE(contrast(palette.color(p.group, p.text), palette.color(p.group, p.ground)), 4.5);
    }
    // The graphs' grid and the check boxes' outline (Mid) stand out from the
    // window as graphics and controls must.
    EXPECT_GE(contrast(palette.color(QPalette::Mid), palette.color(QPalette::Window)), 3.0);
}

// Creates the parent folder first; section drops the last path component, so
// ".../gtk-3.0/settings.ini" gives ".../gtk-3.0". It then writes a sibling ".new" file and renames
// it over the target, so a watcher sees a whole replaced file rather than one being written.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(path.section('/', 0, -2));
    const QString next = path + ".new";
    QFile file(next);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closed before the rename, so the whole content is on disk when the target name appears.
    file.close();
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
}

// SetUp records the application's style name and window colour and requires a light starting
// palette. TearDown expects both unchanged, so every test must leave QApplication as it found it
// once its ApplicationPalette objects are gone.
class ApplicationPaletteFollowing : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(config.isValid());
        originalStyle = QApplication::style()->name();
        originalWindow = QApplication::palette().color(QPalette::Window);
        ASSERT_FALSE(ApplicationPalette::isDarkPalette(QApplication::palette())) << "the tests start light";
    }
    void TearDown() override {
        EXPECT_EQ(QApplication::style()->name(), originalStyle);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), originalWindow);
    }
    // Static, so the captureless lambdas handed to test::spinUntil can call it.
    static bool applicationIsDark() { return ApplicationPalette::isDarkPalette(QApplication::palette()); }

    // Temporary configuration root handed to DesktopColorScheme; each test writes its own desktop
    // files into it.
    QTemporaryDir config;
    QString originalStyle;
    QColor originalWindow;
};

// Follows::Windows tracks the colour scheme in kdeglobals and ignores plasmarc's dark panel theme.
// Each rewrite is noticed asynchronously, hence spinUntil. Dark installs a QProxyStyle over
// Fusion, and light gives back the original style. The palette is left dark before the scope ends,
// so the destructor must restore the light one.
TEST_F(ApplicationPaletteFollowing, TheConfigurationWindowFollowsTheDesktopsToneForWindows) {
    // On KDE the colour scheme, not the panel theme, is the windows' tone.
    writeFile(config.path() + "/plasmarc", "[Theme]\nname=breeze-dark\n");
    writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeLight\n");
    // No strip colours and a default-constructed QDBusConnection, which is not connected, so only
    // the files under config decide.
    DesktopColorScheme desktop(nullptr, QDBusConnection(QString()), config.path(), "KDE");
    desktop.start();
    {
        // The enclosing block bounds this object's lifetime, so the check after it sees what its
        // destruction restores.
        ApplicationPalette palette(desktop, ApplicationPalette::Follows::Windows);
        EXPECT_FALSE(applicationIsDark());
        writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeDark\n");
        ASSERT_TRUE(test::spinUntil([] { return applicationIsDark(); }));
        EXPECT_TRUE(palette.isDark());
        const auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
        ASSERT_TRUE(style) << "Fusion with outlined check boxes";
        EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
        writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeLight\n");
        ASSERT_TRUE(test::spinUntil([] { return !applicationIsDark(); }));
        EXPECT_EQ(QApplication::style()->name(), originalStyle) << "the light style is given back";
        writeFile(config.path() + "/kdeglobals", "[General]\nColorScheme=BreezeDark\n");
        ASSERT_TRUE(test::spinUntil([] { return applicationIsDark(); }));
    }
    EXPECT_FALSE(applicationIsDark()) << "a follower that ends gives the light palette back";
}

// Under GNOME the panel is dark while Adwaita makes the windows light, so Follows::Panel must give
// dark menus even though applicationTone is Light. An override on the StripColors passed in takes
// effect within setOverride itself, with no event loop turn. Clearing it brings the panel's dark
// back.
TEST_F(ApplicationPaletteFollowing, TheAgentFollowsThePanelAndTheUsersStripColour) {
    // GNOME's top bar is dark while its windows are light.
    writeFile(config.path() + "/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    StripColors colors;
    DesktopColorScheme desktop(&colors, QDBusConnection(QString()), config.path(), "GNOME");
    desktop.start();
    ASSERT_EQ(desktop.applicationTone(), Tone::Light);
    {
        ApplicationPalette palette(desktop, ApplicationPalette::Follows::Panel, &colors);
        EXPECT_TRUE(applicationIsDark()) << "menus under GNOME's top bar are dark";
        EXPECT_EQ(colors.text(), QColor(Qt::white));
        // Dark text asks for a light panel: the menus turn light at once.
        colors.setOverride(QColor(Qt::black));
        EXPECT_FALSE(applicationIsDark());
        colors.setOverride(std::nullopt);
        EXPECT_TRUE(applicationIsDark());
    }
    EXPECT_FALSE(applicationIsDark());
}

// QPalette(button, window) gives a palette with a dark window (20,30,40) set by the platform
// itself. ApplicationPalette reports that it applied nothing (isDark is false), leaves palette and
// style untouched, and does not reset them when destroyed.
TEST_F(ApplicationPaletteFollowing, APlatformThemesDarkPaletteIsLeftAlone) {
    const QPalette own(QColor(220, 220, 220), QColor(20, 30, 40));
    QApplication::setPalette(own);
    const QString style = QApplication::style()->name();
    DesktopColorScheme desktop(nullptr, QDBusConnection(QString()), config.path(), "GNOME");
    desktop.start();
    {
        ApplicationPalette palette(desktop, ApplicationPalette::Follows::Panel);
        EXPECT_FALSE(palette.isDark());
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(20, 30, 40));
        EXPECT_EQ(QApplication::style()->name(), style);
    }
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(20, 30, 40));
    // Resets the application palette so TearDown finds the starting window colour again.
    QApplication::setPalette(QPalette());
}

}  // namespace
