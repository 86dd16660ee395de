// Panel hosts announce themselves with KIND.PID files: the registry must see
// them come and go at once, whether the file goes or the process ends.

#include "platform/qt/statusbar/StripHostRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// Each test gets a fresh temporary folder. Its helper processes are held through unique_ptr, so a
// QProcess never moves when the vector grows and the reference startHostProcess returns stays
// valid for the whole test.
class StripHostRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        // ASSERT inside SetUp stops the test before its body runs, so no test writes host files
        // when the temporary folder could not be made.
        ASSERT_TRUE(folder.isValid());
    }

    // A process that lives until the test ends it.
    QProcess& startHostProcess() {
        auto process = std::make_unique<QProcess>();
        // The host must be a real running process, because its pid is what the file name carries
        // and what the registry checks for life.
        process->start("sleep", {"300"});
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        return *processes.back();
    }

    // Opening WriteOnly creates an empty file; the QFile closes it when it leaves scope, and the
    // full path is returned so a test can later remove or check it.
    QString touch(const QString& name) {
        const QString path = folder.path() + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir folder;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(StripHostRegistryTest, AHostCountsWhileItsFileExistsAndItsProcessLives) {
    StripHostRegistry registry(folder.path());
    EXPECT_FALSE(registry.hasHosts());
    int changes = 0;
    // The lambda captures changes by reference, so the counter must outlive the registry's
    // signals, which it does as both live to the end of the test.
    QObject::connect(&registry, &StripHostRegistry::hostsChanged, [&] { ++changes; });

    QProcess& plasma = startHostProcess();
    QProcess& gnome = startHostProcess();
    const QString plasmaName = QStringLiteral("plasma.%1").arg(plasma.processId());
    const QString gnomeName = QStringLiteral("gnome.%1").arg(gnome.processId());
    const QString plasmaFile = touch(plasmaName);
    touch(gnomeName);
    // The registry learns of new files asynchronously, so spinUntil polls the event loop instead
    // of checking at once; changes is only required to be at least 1 because both files may arrive
    // in one signal or in two.
    ASSERT_TRUE(test::spinUntil([&] { return registry.hosts().size() == 2; })) << "new host files were not seen";
    EXPECT_GE(changes, 1);
    // The plasma file was written first, yet gnome is expected first, so the test requires hosts()
    // in name order, not in order of arrival.
    EXPECT_EQ(registry.hosts(), (std::vector<std::string>{gnomeName.toStdString(), plasmaName.toStdString()}));

    // The file goes: the host goes.
    ASSERT_TRUE(QFile::remove(plasmaFile));
    ASSERT_TRUE(test::spinUntil([&] { return registry.hosts().size() == 1; }));

    // The process ends: the host goes, and its file with it.
    gnome.kill();
    gnome.waitForFinished(5000);
    ASSERT_TRUE(test::spinUntil([&] { return !registry.hasHosts(); })) << "an ended host still counts";
    // An ended process removes more than the host: the registry must also delete its leftover file
    // from the folder.
    EXPECT_FALSE(QFile::exists(folder.path() + '/' + gnomeName));
}

// Each name here fails one rule: no pid suffix, a capitalised kind, pid 0, a trailing extension,
// and a non-digit before the pid.
TEST_F(StripHostRegistryTest, OtherNamesAreIgnoredAndFilesOfEndedProcessesRemoved) {
    // A process that has ended: its number names no live process now.
    QProcess ended;
    ended.start("sleep", {"0.1"});
    ASSERT_TRUE(ended.waitForStarted(5000));
    const QString stale = QStringLiteral("genmon.%1").arg(ended.processId());
    // Waiting for the process to finish before writing the file means the file names a pid that
    // was valid and has since ended.
    ASSERT_TRUE(ended.waitForFinished(5000));
    touch(stale);
    QProcess& live = startHostProcess();
    for (const QString& name :
         {QStringLiteral("README"), QStringLiteral("Plasma.%1").arg(live.processId()), QStringLiteral("plasma.0"),
          QStringLiteral("plasma.%1.tmp").arg(live.processId()), QStringLiteral("plasma.x%1").arg(live.processId())})
        touch(name);

    // The registry is built only after every file exists, so these results come from its first
    // scan, not from watching the folder change.
    StripHostRegistry registry(folder.path());
    EXPECT_FALSE(registry.hasHosts());
    EXPECT_FALSE(QFile::exists(folder.path() + '/' + stale)) << "the file of an ended host stayed";
    EXPECT_TRUE(QFile::exists(folder.path() + "/README")) << "a file of another name was touched";
}

// A folder that does not exist must give an empty result both at construction and on an explicit
// rescan, rather than failing.
TEST_F(StripHostRegistryTest, AMissingFolderSeesNoHosts) {
    StripHostRegistry registry(folder.path() + "/absent");
    EXPECT_FALSE(registry.hasHosts());
    registry.rescan();
    EXPECT_TRUE(registry.hosts().empty());
}

}  // namespace
