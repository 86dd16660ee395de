// The agent draws its status bar (and an open menu) into an image without a
// display or session bus, from the stored settings and live readings.

#include <gtest/gtest.h>

#include <QImage>

#include "tests/integration/AgentProcess.h"

using namespace vantrel::test;

namespace {

// Processor and memory items active, as the configuration application stores them.
void storeActiveItems(const vantrel::test::TempDir& config) {
    storeHostSettings(config, R"(<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:B</string></array>
<key>ProcessorTopic-ShowTopProcesses</key><true/>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXNumericMenuBarCell:P</string></array>
)");
}

// The pixels of the area drawn on the panel's background: unlike the
// image's top-right pixel, which the strips leave bare. The images are
// opaque (a transparent pixel counts as drawn, so that it fails the test).
int visiblePixels(const QImage& image, QRect area) {
    const QRgb background = image.pixel(image.width() - 1, 0);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background || qAlpha(image.pixel(x, y)) != 255) ++count;
    return count;
}

}  // namespace

TEST(AgentSnapshot, PlaceholderWhenNothingIsActive) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    const std::string file = config.path() + "/bar.png";
    ASSERT_EQ(runHeadlessAgent(config, {"--snapshot", QString::fromStdString(file)}).exitCode, 0);
    QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(22, 22));      // one square item
    EXPECT_EQ(qAlpha(image.pixel(21, 0)), 255);  // on an opaque panel
    EXPECT_GT(visiblePixels(image, image.rect()), 10);
    EXPECT_LT(visiblePixels(image, image.rect()), 22 * 22 / 2);
}

TEST(AgentSnapshot, ActiveItemsAndAnOpenMenu) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    storeActiveItems(config);
    const std::string bar = config.path() + "/bar.png";
    ASSERT_EQ(runHeadlessAgent(config, {"--snapshot", QString::fromStdString(bar)}).exitCode, 0);
    QImage strip(QString::fromStdString(bar));
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.height(), 22);
    EXPECT_GT(strip.width(), 44);  // two items wider than the placeholder

    const std::string open = config.path() + "/open.png";
    ASSERT_EQ(
        runHeadlessAgent(config, {"--snapshot", QString::fromStdString(open), "--open", "ProcessorTopic"}).exitCode, 0);
    QImage withMenu(QString::fromStdString(open));
    ASSERT_FALSE(withMenu.isNull());
    EXPECT_GT(withMenu.height(), 200);  // the processor menu's rows below the bar
    EXPECT_EQ(qAlpha(withMenu.pixel(withMenu.width() - 1, withMenu.height() - 1)), 255);
    EXPECT_GT(visiblePixels(withMenu, QRect(0, 0, withMenu.width(), 22)), 50);  // the strip
    EXPECT_GT(visiblePixels(withMenu, QRect(0, 30, 100, 100)), 2000);           // the menu's rows

    EXPECT_EQ(runHeadlessAgent(config, {"--snapshot", QString::fromStdString(open), "--open", "SensorTopic"}).exitCode,
              1);
    EXPECT_EQ(runHeadlessAgent(config, {"--bogus"}).exitCode, 2);
}

TEST(AgentSnapshot, TheAgentsOwnWindows) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    for (const char* window : {"about", "diagnostics"}) {
        const std::string file = config.path() + "/" + window + ".png";
        ASSERT_EQ(runHeadlessAgent(config, {"--snapshot", QString::fromStdString(file), "--window", window}).exitCode,
                  0)
            << window;
        QImage image(QString::fromStdString(file));
        ASSERT_FALSE(image.isNull()) << window;
        EXPECT_GT(image.width(), 150) << window;
        EXPECT_GT(image.height(), 80) << window;
    }
    EXPECT_EQ(runHeadlessAgent(config, {"--snapshot", "x.png", "--window", "preferences"}).exitCode, 2);
}
