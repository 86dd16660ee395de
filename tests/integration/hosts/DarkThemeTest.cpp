// Colours that follow the desktop, on a real X server: XFCE with a dark
// theme chosen the usual way (xsettings' /Net/ThemeName, in xfconf's file),
// the agent in its strip window. The strips' text must read on the window
// (WCAG ratio at least 4.5), an open menu must be dark with readable text,
// and when the theme turns light (the file replaced as xfconfd replaces it)
// the window and the menus follow while the agent runs; a colour the user
// picks is drawn at once. The screen's top is
// saved to screenshots/dark/ in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/dark/.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>

#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/DesktopThemes.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"};
const QString kScreen = QStringLiteral("1280x720x24");

// Text cells only, so that the strips' ink is their text colour.
constexpr const char* kStrips = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>)";

bool isDark(QRgb colour) { return wcagLuminance(colour) < 0.1; }

class DarkThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString();
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(session.startServer(kScreen));
        ASSERT_TRUE(session.startWindowManager());
        ASSERT_TRUE(session.startSessionBus());
        test::storeHostSettings(session.config(), kStrips);
    }

    QProcess& startAgent() {
        QProcessEnvironment environment = session.agentEnvironment();
        environment.insert("XDG_CURRENT_DESKTOP", "XFCE");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "window"}, environment,
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // The top of the screen, where the strip window and its menus are.
    void saveTop(const QString& name) const {
        const QImage top = session.screenshot().copy(0, 0, 1280, 720);
        for (const QString& folder : {QStringLiteral(VANTREL_BUILD_DIR "/screenshots/dark"),
                                      qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")
                                          ? QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots/dark")
                                          : QString()}) {
            if (folder.isEmpty()) continue;
            QDir().mkpath(folder);
            EXPECT_TRUE(top.save(folder + "/" + name, "PNG")) << name.toStdString();
        }
    }

    // Opens the first strip's menu with a real click; its window, or empty.
    QString openMenu(const QProcess& agent, const QString& strips) const {
        const QRect bar = session.windowInfo(strips).geometry;
        if (!session.click(bar.topLeft() + QPoint(6, bar.height() / 2))) return {};
        QString menu;
        test::spinUntil([&] {
            QStringList windows = session.visibleWindowsOf(agent);
            windows.removeAll(strips);
            if (windows.size() == 1) menu = windows.front();
            return !menu.isEmpty();
        });
        return menu;
    }

    test::XDisplaySession session;
};

}  // namespace

TEST_F(DarkThemeTest, ADarkXfceThemeDarkensStripsAndMenusReadablyAndChangesAreFollowedLive) {
    test::chooseXfceGtkTheme(session.config(), "Greybird-dark");
    QProcess& agent = startAgent();
    const QString strips = session.waitForDockWindowOf(agent);
    ASSERT_FALSE(strips.isEmpty()) << "the agent mapped no strip window";

    // Dark window, light text, readable.
    InkContrast text;
    ASSERT_TRUE(test::spinUntil([&] {
        text = inkContrast(session.screenshot(strips), QRect(0, 0, 10000, 10000));
        return isDark(text.background) && text.inkPixels > 20;
    })) << "the strip window is not dark: background "
        << std::hex << text.background;
    EXPECT_GE(text.ratio, 4.5) << "ink " << std::hex << text.ink << " on " << text.background;
    saveTop("strip-window-dark.png");

    // The menu under a dark panel is dark, its text readable.
    const QString menu = openMenu(agent, strips);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    test::spinFor(500ms);
    const QImage shown = session.screenshot(menu);
    // Inside the frame: every row, the disabled one included.
    const InkContrast menuText = inkContrast(shown, shown.rect().adjusted(2, 2, -2, -2));
    EXPECT_TRUE(isDark(menuText.background)) << "menu background " << std::hex << menuText.background;
    EXPECT_GE(menuText.ratio, 4.5) << "menu ink " << std::hex << menuText.ink << " on " << menuText.background;
    saveTop("menu-dark.png");
    ASSERT_TRUE(session.run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return !session.windowInfo(menu).viewable; }));

    // The theme turns light while the agent runs: the window and menus follow.
    test::chooseXfceGtkTheme(session.config(), "Greybird");
    ASSERT_TRUE(test::spinUntil([&] {
        text = inkContrast(session.screenshot(strips), QRect(0, 0, 10000, 10000));
        return !isDark(text.background) && text.inkPixels > 20;
    })) << "the strip window stayed dark: background "
        << std::hex << text.background;
    EXPECT_GE(text.ratio, 4.5) << "ink " << std::hex << text.ink << " on " << text.background;
    saveTop("strip-window-light.png");
    const QString lightMenu = openMenu(agent, strips);
    ASSERT_FALSE(lightMenu.isEmpty()) << "the click opened no menu";
    test::spinFor(500ms);
    const QImage lightShown = session.screenshot(lightMenu);
    // The light menu is the platform's own: its title row is looked at (its
    // disabled rows are the platform palette's pale grey).
    const InkContrast lightText = inkContrast(lightShown, QRect(2, 2, lightShown.width() - 4, 20));
    EXPECT_FALSE(isDark(lightText.background)) << "menu background " << std::hex << lightText.background;
    EXPECT_GE(lightText.ratio, 4.5) << "menu ink " << std::hex << lightText.ink << " on " << lightText.background;
    ASSERT_TRUE(session.run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return !session.windowInfo(lightMenu).viewable; }));

    // The user's own colour, stored and announced as the General page does,
    // is drawn at once; a pale colour is for a dark panel, so the window
    // turns dark behind it.
    XdgPreferencesStore store(session.config().path() + "/vantrel", test::machineIdentifier());
    ASSERT_TRUE(store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, "StripTextColor",
                               KVXValue("#ffa030")));
    {
        QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("dark-theme-test"));
        QtDBusNotificationCenter center(bus);
        ASSERT_TRUE(center.postNotification(KVXMessages::kDefaultIsChanging,
                                            {{KVXMessages::kDomainKey, KVXValue(KVXMessages::kAgentIdentifier)},
                                             {KVXMessages::kKeyKey, KVXValue("StripTextColor")},
                                             {KVXMessages::kValueKey, KVXValue("#ffa030")}}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("dark-theme-test"));
    ASSERT_TRUE(test::spinUntil([&] {
        text = inkContrast(session.screenshot(strips), QRect(0, 0, 10000, 10000));
        return near(text.ink, qRgb(0xff, 0xa0, 0x30)) && isDark(text.background);
    })) << "ink "
        << std::hex << text.ink << " on " << text.background;
    EXPECT_GE(text.ratio, 4.5);
    EXPECT_EQ(agent.state(), QProcess::Running);
}
