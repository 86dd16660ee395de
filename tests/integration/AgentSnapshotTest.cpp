// The agent draws its status bar (and an open menu) into an image without a
// display or session bus, from the stored settings and live readings.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

// Runs the agent with a private configuration folder and no display.
int runAgent(const vantrel::test::TempDir& config, const QStringList& arguments) {
    QProcess agent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    agent.setProcessEnvironment(environment);
    agent.start(VANTREL_MENU_EXECUTABLE, arguments);
    if (!agent.waitForFinished(30000)) return -1;
    return agent.exitStatus() == QProcess::NormalExit ? agent.exitCode() : -1;
}

std::string machineIdentifier() {
    std::ifstream file("/etc/machine-id");
    std::string id;
    file >> id;
    return id;
}

// Processor and memory items active, as the configuration application stores them.
void storeActiveItems(const vantrel::test::TempDir& config) {
    config.write("vantrel/ByHost/com.veltrax.demo.vantrel." + machineIdentifier() + ".plist",
                 R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:B</string></array>
<key>ProcessorTopic-ShowTopProcesses</key><true/>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXNumericMenuBarCell:P</string></array>
</dict></plist>)");
}

int visiblePixels(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++count;
    return count;
}

}  // namespace

TEST(AgentSnapshot, PlaceholderWhenNothingIsActive) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    const std::string file = config.path() + "/bar.png";
    ASSERT_EQ(runAgent(config, {"--snapshot", QString::fromStdString(file)}), 0);
    QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(22, 22));  // one square item
    EXPECT_GT(visiblePixels(image, image.rect()), 10);
}

TEST(AgentSnapshot, ActiveItemsAndAnOpenMenu) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    storeActiveItems(config);
    const std::string bar = config.path() + "/bar.png";
    ASSERT_EQ(runAgent(config, {"--snapshot", QString::fromStdString(bar)}), 0);
    QImage strip(QString::fromStdString(bar));
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.height(), 22);
    EXPECT_GT(strip.width(), 44);  // two items wider than the placeholder

    const std::string open = config.path() + "/open.png";
    ASSERT_EQ(runAgent(config, {"--snapshot", QString::fromStdString(open), "--open", "ProcessorTopic"}), 0);
    QImage withMenu(QString::fromStdString(open));
    ASSERT_FALSE(withMenu.isNull());
    EXPECT_GT(withMenu.height(), 200);  // the processor menu's rows below the bar
    EXPECT_GT(visiblePixels(withMenu, QRect(0, 0, withMenu.width(), 22)), 50);  // the strip
    EXPECT_GT(visiblePixels(withMenu, QRect(0, 30, 100, 100)), 2000);           // the menu's rows

    EXPECT_EQ(runAgent(config, {"--snapshot", QString::fromStdString(open), "--open", "SensorTopic"}), 1);
    EXPECT_EQ(runAgent(config, {"--bogus"}), 2);
}
