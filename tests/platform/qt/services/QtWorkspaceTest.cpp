#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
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
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtWorkspace, OpensAbsoluteURLsAndRefusesEverythingElse) {
    test::qtTestApplication();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("vantrel-test", &catcher, "open");
    QtWorkspace workspace;
    struct Case {
        std::string url;
        bool opens;
    };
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
        ASSERT_EQ(catcher.opened.size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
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
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(QString::fromStdString(target)); }));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{name});
}

TEST(QtWorkspace, RefusesProgramsThatCannotStart) {
    test::qtTestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plain(QDir(folder.path()).filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    QtWorkspace workspace;
    EXPECT_FALSE(workspace.launchProgram("", {}));
    EXPECT_FALSE(workspace.launchProgram("/nonexistent/vantrel-program", {"x"}));
    EXPECT_FALSE(workspace.launchProgram(plain.fileName().toStdString(), {}));  // not executable
}

}  // namespace

#include "QtWorkspaceTest.moc"
