// The agent's summary for a person at a terminal without a display: one run
// measures the active items, writes the strips and each open menu as opaque
// images and the full diagnostics into a report file, and prints what it
// measured and wrote, each line once, without the report's internals.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <set>
#include <string>
#include <utility>

#include "tests/integration/AgentProcess.h"

using namespace vantrel::test;

namespace {

// Pixels unlike the image's top-right corner, which lies on the panel's
// background (right of the strips, above the menu's frame or beside it).
int inkPixels(const QImage& image) {
    const QRgb background = image.pixel(image.width() - 1, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ++count;
    return count;
}

bool isOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255) return false;
    return true;
}

}  // namespace

TEST(AgentSummary, PrintsTheFiguresOnceAndWritesOpaqueImagesAndTheReport) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    TempDir config;
    // The items a first start switches on, with their default cells.
    storeHostSettings(config, R"(<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXNumericMenuBarCell:P</string><string>KVXNumericMenuBarCell:T</string></array>
<key>SensorTopic-IsActive</key><false/>
)");
    const QString folder = QString::fromStdString(config.path()) + "/look";
    ASSERT_TRUE(QDir().mkpath(folder));

    QProcess agent;
    QProcessEnvironment environment = agentEnvironment(config);
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    // Qt complains about a missing runtime folder: a message for the report, not the terminal.
    environment.remove("XDG_RUNTIME_DIR");
    agent.setProcessEnvironment(environment);
    agent.start(VANTREL_MENU_EXECUTABLE, {"--summary", folder});
    ASSERT_TRUE(agent.waitForFinished(30000));
    const QString out = QString::fromUtf8(agent.readAllStandardOutput());
    const QString err = QString::fromUtf8(agent.readAllStandardError());
    ASSERT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0) << err.toStdString();
    SCOPED_TRACE(out.toStdString());

    // Nothing on the terminal but the summary, each line once, in words.
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    std::set<QString> seen;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(seen.insert(line).second) << "printed twice: " << line.toStdString();
    for (const char* internal : {"0x", "OS type", "(null)", "KVX", "Topic:"})
        EXPECT_FALSE(out.contains(internal)) << internal;

    // What was measured: each active item with figures, in Linux terms.
    const QRegularExpression processor(R"(^  Processor: +.*\d.*%)", QRegularExpression::MultilineOption);
    const QRegularExpression memory(R"(^  Memory: +Anonymous: [\d.]+ .*Available: [\d.]+ )",
                                    QRegularExpression::MultilineOption);
    EXPECT_TRUE(processor.match(out).hasMatch());
    EXPECT_TRUE(memory.match(out).hasMatch());
    EXPECT_FALSE(out.contains("Sensors"));

    // The images it names, on an opaque background with the strips and menus drawn.
    const std::pair<const char*, int> images[] = {
        {"vantrel-snapshot.png", 50}, {"vantrel-ProcessorTopic.png", 2000}, {"vantrel-MemoryTopic.png", 2000}};
    for (const auto& [name, ink] : images) {
        SCOPED_TRACE(name);
        const QString path = folder + "/" + name;
        EXPECT_TRUE(out.contains(path));
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(isOpaque(image));
        EXPECT_GT(inkPixels(image), ink);
    }
    EXPECT_GT(QImage(folder + "/vantrel-MemoryTopic.png").height(), 150);  // the menu below the strips

    // Where the settings are and the report went, with the full diagnostics
    // and this run's messages.
    EXPECT_TRUE(out.contains("Settings: " + QString::fromStdString(config.path()) + "/vantrel"));
    const QString report = folder + "/vantrel-report.txt";
    EXPECT_TRUE(out.contains("Full diagnostics report: " + report));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString diagnostics = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(diagnostics.contains("OS type: "));
    EXPECT_TRUE(diagnostics.contains("KVXMemoryInstrument"));
}
