// The disk item of the agent on this machine: its menu, drawn without a
// display, has a section for the machine's first disk.

#include <gtest/gtest.h>

#include <QImage>

#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "tests/integration/AgentProcess.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The disk item active, following the disks given (a settings array's body).
void storeDiskItem(const TempDir& config, const std::string& monitoredDisks) {
    storeHostSettings(config, R"(<key>DiskTopic-IsActive</key><true/>
<key>DiskTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:2</string><string>KVXGraphMenuBarCell:2N</string></array>
<key>DiskTopic-MonitoredDisks</key><array>)" +
                                  monitoredDisks + "</array>\n");
}

// The height of the snapshot with the disk item's menu open.
int openMenuHeight(const TempDir& config) {
    const std::string file = config.path() + "/open.png";
    const AgentRun run = runHeadlessAgent(config, {"--snapshot", QString::fromStdString(file), "--open", "DiskTopic"});
    EXPECT_EQ(run.exitCode, 0);
    return QImage(QString::fromStdString(file)).height();
}

}  // namespace

TEST(AgentDiskSnapshot, MenuShowsThisMachinesDisk) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    const KVXSources previous = KVXSources::current();
    KVXSources::install(linuxInstrumentSources());
    auto disks = KVXDiskInstrument::diskInstrumentsForAllDevices();
    KVXSources::install(previous);
    if (disks.empty()) GTEST_SKIP() << "this machine has no physical disk";
    const std::string identification = disks.front()->diskIdentification();

    TempDir none, one;
    storeDiskItem(none, "");
    // The identification is a settings text: its XML specials escaped.
    std::string escaped;
    for (char c : identification) escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    storeDiskItem(one, "<string>" + escaped + "</string>");
    const int without = openMenuHeight(none), with = openMenuHeight(one);
    ASSERT_GT(without, 22) << "no menu below the strip";
    // A section: name, volumes, a graph, six rates and four totals.
    EXPECT_GT(with - without, 12 * 17 + 40) << identification;
}
