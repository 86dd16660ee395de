/*
 * Tests QtWorkspace across five jobs: opening URLs through QDesktopServices, launching programs
 * with arguments passed unchanged, deriving a bundle folder from an executable path, waiting on
 * the event loop for a bus name's owner to quit, and finding the bundle of the process that owns a
 * bus name. UrlCatcher registers as the handler for a test scheme, so opened URLs are recorded
 * instead of reaching the desktop. OtherProgram opens a second named session bus connection that
 * owns and releases names the way another client would. Completions records how often a wait
 * completes and with which answer.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/services/QtWorkspace.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// Stands in for the desktop: QDesktopServices hands URLs of its scheme here.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Every URL the handler has received, in order of arrival.
    std::vector<QUrl> opened;

public slots:
    // A slot, because QDesktopServices calls the handler by method name.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtWorkspace, OpensAbsoluteURLsAndRefusesEverythingElse) {
    test::qtTestApplication();
    UrlCatcher catcher;
    // The handler method is given by name, and QDesktopServices invokes it for each URL of this
    // scheme until the handler is unset at the end.
    QDesktopServices::setUrlHandler("vantrel-test", &catcher, "open");
    QtWorkspace workspace;
    struct Case {
        std::string url;
        bool opens;
    };
    // Only absolute, well-formed URLs open. Empty, malformed or scheme-less strings must never
    // reach the handler.
    const std::vector<Case> cases = {
        {"vantrel-test://host/page?x=1#top", true},
        {"vantrel-test:mail@example.org?subject=Default%20Subject", true},
        {"", false},
        {"vantrel-test://host/a page", false},  // unescaped blank
        {"vantrel-test://[::1/", false},        // unclosed address
        {"host/page", false},                   // relative: no scheme
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::size_t before = catcher.opened.size();
        EXPECT_EQ(workspace.openURL(c.url), c.opens);
        // Each opening case adds exactly one URL to the handler, and every other case adds none.
        ASSERT_EQ(catcher.opened.size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            // Comparing the fully encoded form with the input checks that the URL was handed on
            // without being re-encoded.
            EXPECT_EQ(catcher.opened.back().toString(QUrl::FullyEncoded).toStdString(), c.url);
        }
    }
    QDesktopServices::unsetUrlHandler("vantrel-test");
}

TEST(QtWorkspace, LaunchesProgramsWithArgumentsUntouchedByAnyShell) {
    test::qtTestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Blanks, quotes and shell syntax stay part of one argument.
    const QString name = QStringLiteral("a b; touch injected $(touch injected2) 'q' \"d\" `x` *");
    const std::string target = QDir(folder.path()).filePath(name).toStdString();
    QtWorkspace workspace;
    ASSERT_TRUE(workspace.launchProgram("/usr/bin/touch", {target}));
    // launchProgram returns before the program has finished, so the test waits for the file to
    // appear.
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(QString::fromStdString(target)); }));
    // The folder holds only that one file, which shows that no other command ran.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{name});
}

TEST(QtWorkspace, RefusesProgramsThatCannotStart) {
    test::qtTestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A script with a shebang line, created without execute permission.
    QFile plain(QDir(folder.path()).filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    QtWorkspace workspace;
    // An empty path, a missing file and a non-executable file each make launchProgram return
    // false.
    EXPECT_FALSE(workspace.launchProgram("", {}));
    EXPECT_FALSE(workspace.launchProgram("/nonexistent/vantrel-program", {"x"}));
    EXPECT_FALSE(workspace.launchProgram(plain.fileName().toStdString(), {}));  // not executable
}

TEST(QtWorkspace, BundleOfAnExecutableIsItsFolderTwoFoldersUp) {
    struct Case {
        const char* target;
        const char* bundle;
    };
    // Worked example: /opt/Vantrel.app/Contents/MacOS/vantrel has the folder MacOS, and two
    // folders up from it is /opt/Vantrel.app. For /usr/bin/vantrel, two folders up from bin is
    // only "/", so the result is empty. Relative paths, empty paths and paths ending in the
    // (deleted) marker also give an empty result.
    const std::vector<Case> cases = {
        {"/opt/Vantrel.app/Contents/MacOS/vantrel", "/opt/Vantrel.app"},
        {"/home/u/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/MacOS/vantrel-menu",
         "/home/u/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app"},
        {"/a b/X.app/Contents/MacOS/prog with blanks", "/a b/X.app"},
        {"/opt/Vantrel.app/Contents/MacOS/vantrel (deleted)", ""},  // removed or replaced since it started
        {"/usr/bin/vantrel", ""},                                   // only "/" above
        {"/vantrel", ""},
        {"Vantrel.app/Contents/MacOS/vantrel", ""},  // not absolute
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // bundlePathForExecutableLink is static, so no workspace object is needed.
        EXPECT_EQ(QtWorkspace::bundlePathForExecutableLink(c.target), c.bundle);
    }
}

// A second connection to the test's private bus: another program as far as
// the bus can tell, whose names the test takes and gives up.
class OtherProgram {
public:
    OtherProgram() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {}
    ~OtherProgram() { leave(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Both return false once leave has reset the connection.
    bool own(const QString& name) { return connection_ && connection_->registerService(name); }
    bool release(const QString& name) { return connection_ && connection_->unregisterService(name); }
    // Closes the connection, as a program that ends does: the last handle
    // goes before the bus connection is closed.
    void leave() {
        // Returns early if the connection is already gone, because the destructor calls leave
        // again after an explicit call.
        if (!connection_) return;
        connection_.reset();
        QDBusConnection::disconnectFromBus(kName);
    }

private:
    static constexpr const char* kName = "other program";
    // Optional, so leave can destroy the handle while the object itself stays alive.
    std::optional<QDBusConnection> connection_;
};

// Counts the calls of a completion and keeps the last answer.
struct Completions {
    int count = 0;
    std::optional<bool> quit;
    // The returned callback captures this, so the Completions object must outlive every wait that
    // uses it.
    std::function<void(bool)> completion() {
        return [this](bool q) {
            ++count;
            quit = q;
        };
    }
};

class QtWorkspaceBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
    }
    // Each test gets a fresh workspace, built with the fixture.
    QtWorkspace workspace;
};

TEST_F(QtWorkspaceBusTest, WaitEndsAtOnceOnTheEventLoopWhenNobodyOwnsTheName) {
    Completions done;
    // Nobody owns the name, so the wait must end with true. It must end later, on the event loop,
    // not inside the call.
    workspace.waitForApplicationToQuit("com.veltrax.test.nobody", 30, done.completion());
    EXPECT_EQ(done.count, 0) << "called inside waitForApplicationToQuit";
    ASSERT_TRUE(test::spinUntil([&] { return done.count > 0; }, std::chrono::seconds(5)));
    // The extra spinning checks that the completion is not repeated.
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(done.quit, true);
}

TEST_F(QtWorkspaceBusTest, WaitEndsOnceWhenTheOwnerLeaves) {
    const QString name = QStringLiteral("com.veltrax.test.leaving");
    // Covers both ways an owner can go: giving up the name, or closing its whole connection.
    for (const bool closesConnection : {false, true}) {
        SCOPED_TRACE(closesConnection ? "the owner's connection closes" : "the owner gives the name up");
        OtherProgram other;
        ASSERT_TRUE(other.own(name));
        Completions done;
        workspace.waitForApplicationToQuit(name.toStdString(), 30, done.completion());
        // While the owner is still there, the wait must not complete.
        test::spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(done.count, 0) << "finished while the owner was still there";

        if (closesConnection)
            other.leave();
        else
            ASSERT_TRUE(other.release(name));
        ASSERT_TRUE(test::spinUntil([&] { return done.count > 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(done.quit, true);
        // Neither the timer nor a later owner change calls it again.
        if (!closesConnection) {
            // Owning and releasing the name again produces new owner changes, which must not reach
            // the finished wait.
            ASSERT_TRUE(other.own(name));
            ASSERT_TRUE(other.release(name));
        }
        test::spinFor(std::chrono::milliseconds(200));
        EXPECT_EQ(done.count, 1);
    }
}

TEST_F(QtWorkspaceBusTest, WaitAnswersFalseOnceWhenTheOwnerStaysPastTheTimeout) {
    const QString name = QStringLiteral("com.veltrax.test.staying");
    OtherProgram other;
    ASSERT_TRUE(other.own(name));
    Completions done;
    // A short timeout while the owner stays, so the wait ends through the timeout and answers
    // false.
    workspace.waitForApplicationToQuit(name.toStdString(), 0.2, done.completion());
    ASSERT_TRUE(test::spinUntil([&] { return done.count > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(done.quit, false);
    // Leaving afterwards is no second answer.
    ASSERT_TRUE(other.release(name));
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(done.count, 1);
}

TEST_F(QtWorkspaceBusTest, BundleOfTheOwnerIsFoundThroughItsProcess) {
    const QString name = QStringLiteral("com.veltrax.test.self");
    // The main connection owns the name, which makes the owner this test process.
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(name));
    // This test program's own executable, two folders above its folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // Worked example: for an executable at /b/X.app/Contents/MacOS/test, three parent_path calls
    // give /b/X.app, the expected bundle.
    EXPECT_EQ(workspace.runningApplicationBundlePath(name.toStdString()),
              self.parent_path().parent_path().parent_path().string());
    // A name of another connection of this process: the same program.
    OtherProgram other;
    // The other connection belongs to this same process, so its name resolves to the same bundle.
    ASSERT_TRUE(other.own(QStringLiteral("com.veltrax.test.other")));
    EXPECT_EQ(workspace.runningApplicationBundlePath("com.veltrax.test.other"),
              self.parent_path().parent_path().parent_path().string());

    // An unowned name and an empty name both give an empty path.
    EXPECT_EQ(workspace.runningApplicationBundlePath("com.veltrax.test.nobody"), "");
    EXPECT_EQ(workspace.runningApplicationBundlePath(""), "");
    // Releases the name so it does not stay owned by the main connection after this test.
    QDBusConnection::sessionBus().unregisterService(name);
}

TEST_F(QtWorkspaceBusTest, BundleOfAnotherProgramAndOfOneWhoseExecutableWasRemoved) {
    // A copy of the agent in a bundle of the test's own: the agent takes its
    // identifier on the bus.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString bundle = QDir(folder.path()).filePath("Copy of VantrelMenu.app");
    const QString program = bundle + "/Contents/MacOS/vantrel-menu";
    ASSERT_TRUE(QDir().mkpath(bundle + "/Contents/MacOS"));
    // The agent executable is copied into a bundle-shaped folder whose name contains blanks.
    ASSERT_TRUE(QFile::copy(VANTREL_MENU_EXECUTABLE, program));
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The agent gets an empty config folder and the offscreen platform.
    environment.insert("XDG_CONFIG_HOME", config.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(program, {"--status-bar", "offscreen"});
    ASSERT_TRUE(agent.waitForStarted(10000));
    const char* identifier = "com.veltrax.demo.vantrelmenu";
    auto* bus = QDBusConnection::sessionBus().interface();
    // The agent takes its name some time after it starts, so the test waits until the name is
    // registered.
    EXPECT_TRUE(test::spinUntil([&] { return bus->isServiceRegistered(identifier).value(); }));
    // canonical resolves the temporary folder the same way the process's executable link does, so
    // the comparison still holds when the folder path goes through a symlink.
    EXPECT_EQ(workspace.runningApplicationBundlePath(identifier),
              std::filesystem::canonical(bundle.toStdString()).string());

    ASSERT_TRUE(QFile::remove(program));  // as an update that replaces the program does
    // With the program file removed, the process's executable link no longer names a live file,
    // and the lookup returns an empty path.
    EXPECT_EQ(workspace.runningApplicationBundlePath(identifier), "");
    // The agent is killed and reaped so that it does not outlive the test or its temporary
    // folders.
    agent.kill();
    agent.waitForFinished(5000);
}

}  // namespace

#include "QtWorkspaceTest.moc"
