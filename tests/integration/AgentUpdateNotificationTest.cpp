// The agent with automatic update checks switched on, on the test's private
// session bus: it fetches the update information from a local web server
// named in its bundle's Info.plist, and shows one notification at a
// notification server of the test's own.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/KVXPropertyList.h"
#include "foundation/KVXValue.h"
#include "tests/integration/AgentProcess.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/LocalHTTPServer.h"
#include "tests/support/qt/NotificationServerOnTheBus.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

namespace fs = std::filesystem;

constexpr const char* kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>KVXBuildNumber</key><string>610</string>
<key>KVXMinimumOSVersion</key><string>0</string>
<key>KVXProductCode</key><integer>0</integer>
<key>KVXProductName</key><string>Vantrel Menu</string>
<key>KVXProductURLs</key><dict><key>en</key><string>https://www.veltrax.demo/vantrel</string></dict>
<key>KVXReleaseDate</key><date>2026-11-30T12:00:00Z</date>
<key>KVXVersionNumber</key><string>9.0</string>
</dict></plist>)";

// A copy of the agent's bundle whose Info.plist names `baseURL` as the
// update repository. The executable is linked where the file system allows,
// so that it finds the copy as its bundle.
std::string agentBundleWithRepository(const TempDir& folder, const std::string& baseURL) {
    const fs::path executable(VANTREL_MENU_EXECUTABLE);
    const fs::path contents = executable.parent_path().parent_path();
    const fs::path copy = fs::path(folder.path()) / "VantrelMenu.app" / "Contents";
    fs::create_directories(copy / "MacOS");
    fs::copy(contents / "Resources", copy / "Resources", fs::copy_options::recursive);
    std::error_code linkFailure;
    fs::create_hard_link(executable, copy / "MacOS" / executable.filename(), linkFailure);
    if (linkFailure) fs::copy_file(executable, copy / "MacOS" / executable.filename());

    std::ifstream in(contents / "Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::optional<KVXValue> info = KVXPropertyList::fromXML(text.str(), "Info.plist");
    if (!info || !info->isDictionary()) return {};
    KVXDictionary dictionary = info->dictionaryValue();
    dictionary.insert_or_assign("KVXUpdateRepositoryBaseURL", KVXValue(baseURL));
    std::ofstream(copy / "Info.plist") << KVXPropertyList::toXML(KVXValue(std::move(dictionary))).value_or("");
    return (copy / "MacOS" / executable.filename()).string();
}

TEST(AgentUpdateNotificationTest, AnAgentCheckingAutomaticallyShowsOneNotification) {
    qtTestApplication();
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
    NotificationServerOnTheBus notifications;
    ASSERT_TRUE(notifications.registered);
    LocalHTTPServer server({{"/ProductRepository/VantrelMenu.plist", {.body = kFeed}}});

    TempDir bundle;
    const std::string agentPath = agentBundleWithRepository(bundle, server.url(""));
    ASSERT_FALSE(agentPath.empty());
    TempDir config;
    storeHostSettings(config, "<key>ProcessorTopic-IsActive</key><true/>");
    config.write("vantrel/com.veltrax.demo.vantrelmenu.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>AutoUpdateNotification</key><true/></dict></plist>");

    QProcess agent;
    agent.setProcessEnvironment(agentEnvironment(config));
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(QString::fromStdString(agentPath), {"--status-bar", "offscreen"});
    ASSERT_TRUE(agent.waitForStarted(10000));

    EXPECT_TRUE(spinUntil([&] { return !notifications.calls().empty(); }, std::chrono::seconds(20)))
        << "no notification arrived";
    // The check ran once: later turns neither fetch nor notify again.
    spinFor(std::chrono::milliseconds(1500));
    agent.terminate();
    agent.waitForFinished(10000);

    EXPECT_EQ(server.requestsFor("/ProductRepository/VantrelMenu.plist").size(), 1u);
    const auto calls = notifications.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "Update available");
    EXPECT_TRUE(calls[0].body.contains("Version 9.0")) << calls[0].body.toStdString();
    EXPECT_TRUE(calls[0].body.contains("Click to open web page.")) << calls[0].body.toStdString();
    EXPECT_TRUE(calls[0].actions.contains("Open"));

    // Only a successful check is remembered, in the agent's own preferences.
    const auto stored = KVXPropertyList::fromFile(config.path() + "/vantrel/com.veltrax.demo.vantrelmenu.plist");
    ASSERT_TRUE(stored && stored->isDictionary());
    const KVXValue* stamp = KVXFind(stored->dictionaryValue(), "AutoUpdateCheckTimeStamp");
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->isDate());
}

}  // namespace
