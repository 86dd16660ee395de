// The icon files' folder: files of the user alone, written whole, removed
// only when the folder wrote them, and the leftovers of killed agents swept.

#include "platform/qt/statusbar/TrayIconFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <memory>

#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// XDG_RUNTIME_DIR set to a fresh folder for the life of the object.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() : previous_(qgetenv("XDG_RUNTIME_DIR")) {
        test::qtTestApplication();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QDir(runtime_.path()).mkdir("vantrel");
    }
    ~PrivateRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", previous_); }
    QString iconFolder() const { return runtime_.path() + "/vantrel"; }
    void touch(const QString& name) const {
        QFile file(iconFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

private:
    QTemporaryDir runtime_;
    QByteArray previous_;
};

// A process number that no process has now.
qint64 deadProcessNumber() {
    for (qint64 pid = 4'000'000; pid > 1000; pid -= 7919)
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
    return -1;
}

}  // namespace

TEST(TrayIconFolder, SweepsOnlyTheIconFilesOfProcessesThatAreGone) {
    PrivateRuntimeFolder runtime;
    const qint64 dead = deadProcessNumber();
    ASSERT_GT(dead, 0);
    const QString parent = QString::number(::getppid());  // a process that runs
    const QString deadFiles[] = {QString("vantrel-%1-1-0.png").arg(dead), QString("vantrel-%1-2-1.png.tmp").arg(dead),
                                 QString("vantrel-%1-3-17.png").arg(dead)};
    const QString keptFiles[] = {
        "vantrel-" + parent + "-1-0.png", QString("vantrel-%1-1-0.png").arg(QCoreApplication::applicationPid()),
        QString("vantrel-%1-x-0.png").arg(dead), "notes.png", QString("vantrel-%1.txt").arg(dead)};
    for (const QString& name : deadFiles) runtime.touch(name);
    for (const QString& name : keptFiles) runtime.touch(name);

    auto folder = TrayIconFolder::create();
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->path(), runtime.iconFolder());
    for (const QString& name : deadFiles)
        EXPECT_FALSE(QFile::exists(runtime.iconFolder() + "/" + name)) << name.toStdString();
    for (const QString& name : keptFiles)
        EXPECT_TRUE(QFile::exists(runtime.iconFolder() + "/" + name)) << name.toStdString();
}

TEST(TrayIconFolder, WritesPrivateFilesWholeAndRemovesOnlyItsOwn) {
    PrivateRuntimeFolder runtime;
    const mode_t umask = ::umask(0);
    const std::shared_ptr<void> restoreUmask(nullptr, [umask](void*) { ::umask(umask); });
    auto folder = TrayIconFolder::create();
    ASSERT_TRUE(folder);

    const QString name = TrayIconFolder::iconFileName(7, 0);
    const QString path = folder->writeFile(name, "first");
    ASSERT_EQ(path, runtime.iconFolder() + "/" + name);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(folder->writeFile(name, "second"), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    // A link planted at the temporary name is not followed: the write fails
    // and the link's target stays as it was.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + "/target";
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("untouched");
    }
    const QString other = TrayIconFolder::iconFileName(7, 1);
    ASSERT_TRUE(QFile::link(target, runtime.iconFolder() + "/" + other + ".tmp"));
    QString error;
    EXPECT_TRUE(folder->writeFile(other, "payload", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), "untouched");
    EXPECT_TRUE(QFileInfo(runtime.iconFolder() + "/" + other + ".tmp").isSymLink());  // not its to remove

    // Removing a name it did not write leaves the file; its own goes, also
    // when the folder itself goes.
    runtime.touch("foreign.png");
    folder->removeFile("foreign.png");
    EXPECT_TRUE(QFile::exists(runtime.iconFolder() + "/foreign.png"));
    folder->removeFile(name);
    EXPECT_FALSE(QFile::exists(path));
    const QString last = folder->writeFile(name, "third");
    folder.reset();
    EXPECT_FALSE(QFile::exists(last));
    EXPECT_TRUE(QFile::exists(runtime.iconFolder() + "/foreign.png"));
}
