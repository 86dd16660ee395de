// The volume item of the agent on this machine: with "/" followed, the
// snapshot shows its strip and, in the open menu, the root volume's section
// with its capacity bar.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QImage>

#include "tests/integration/AgentProcess.h"

using namespace vantrel::test;

namespace {

// The volume item active with a two-line text and a percentage, following
// the paths given (a settings array's body).
void storeVolumeItem(const TempDir& config, const std::string& monitoredPaths) {
    storeHostSettings(config, R"(<key>FileSystemTopic-IsActive</key><true/>
<key>FileSystemTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXNumericMenuBarCell:P</string></array>
<key>FileSystemTopic-MonitoredPaths</key><array>)" +
                                  monitoredPaths + "</array>\n");
}

QImage openMenuSnapshot(const TempDir& config) {
    const std::string file = config.path() + "/open.png";
    const AgentRun run =
        runHeadlessAgent(config, {"--snapshot", QString::fromStdString(file), "--open", "FileSystemTopic"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return QImage(QString::fromStdString(file));
}

// Pixels below the strip in one of the bar's signal colours (green, yellow, red).
int barPixels(const QImage& image) {
    const QRgb colours[] = {qRgb(40, 205, 65), qRgb(255, 204, 0), qRgb(255, 59, 48)};
    int count = 0;
    for (int y = 22; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (QRgb colour : colours)
                if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++count;
    return count;
}

}  // namespace

TEST(AgentVolumeSnapshot, RootVolumeShowsItsStripAndBar) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    struct statvfs root {};
    if (statvfs("/", &root) != 0 || root.f_blocks == 0) GTEST_SKIP() << "no figures for /";
    if (root.f_bavail * 50 < root.f_blocks) GTEST_SKIP() << "/ is too full for a visible bar";

    TempDir none, one;
    storeVolumeItem(none, "");
    storeVolumeItem(one, "<string>/</string>");
    const QImage without = openMenuSnapshot(none), with = openMenuSnapshot(one);
    ASSERT_FALSE(without.isNull());
    ASSERT_FALSE(with.isNull());
    // The strip: a two-line text and a percentage, wider than the placeholder.
    EXPECT_GT(with.width(), 44);
    // A section: name, used, free, the bar and a separator.
    EXPECT_GE(with.height() - without.height(), 4 * 17 + 7);
    EXPECT_EQ(barPixels(without), 0);
    // The bar's fill (the free share, a few points wide on a nearly full
    // disk): at least one column, 15 high.
    EXPECT_GE(barPixels(with), 15);
}
