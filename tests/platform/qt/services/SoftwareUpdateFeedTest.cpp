// The update check against a local HTTP server through the Qt client: the
// version comparison and the system requirement of real feeds, a redirect,
// and every kind of bad answer, each with its one log line.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXSoftwareUpdateManager.h"
#include "platform/qt/services/QtHTTPClient.h"
#include "platform/qt/services/QtRunLoop.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/UpdateFeeds.h"
#include "tests/support/qt/LocalHTTPServer.h"

using namespace vantrel;
using Route = test::LocalHTTPServer::Route;

namespace {

// The fixed start of the single log line that each failed download must produce. The case's reason
// appears after it.
constexpr const char* kDownloadProblem =
    "KVXSoftwareUpdateManager: problem during download of software update information detected: ";

// Binds a localhost listener only to get a free port. The server closes when it goes out of scope,
// so nothing listens on that port and connections to it are refused.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Worked example: the name "newer" gives /ProductRepository/newer.plist, the path the manager
// requests under the base URL.
std::string repositoryPath(const std::string& name) { return "/ProductRepository/" + name + ".plist"; }

class SoftwareUpdateFeedTest : public ::testing::Test {
protected:
    // A manager of a program at `running` whose repository is `base`, on a
    // system of version `osVersion`.
    std::shared_ptr<KVXSoftwareUpdateManager> manager(const std::string& base, const std::string& name,
                                                      const std::string& running = "2.9.3",
                                                      const std::string& osVersion = "12", double timeout = 20) {
        // The version is set on the shared osRelease before the surroundings are installed with
        // it.
        osRelease->version = osVersion;
        // Each call uses a new bundle name, so managers in one test never share a bundle.
        test::installUpdateSurroundings(dir, "App" + std::to_string(++bundles),
                                        {{"CFBundleShortVersionString", running}, {"KVXUpdateRepositoryBaseURL", base}},
                                        osRelease, nullptr);
        // Starts from the current services and swaps in the Qt run loop and HTTP client, so the
        // check runs over real Qt networking.
        KVXServices s = KVXServices::current();
        s.runLoop = runLoop;
        s.httpClient = client;
        KVXServices::install(s);
        KVXSoftwareUpdateManager::Options options;
        options.preferencesDomain = "com.veltrax.demo.vantrel.agent";
        options.downloadTimeout = timeout;
        return KVXSoftwareUpdateManager::initWithProductIdentifier(name, options);
    }

    // Runs a check to its end; false when it did not end.
    bool check(KVXSoftwareUpdateManager& m) {
        // runCheck's completion sets done, and spinUntil runs the event loop until then or gives
        // up.
        bool done = false;
        m.runCheck([&] { done = true; });
        return test::spinUntil([&] { return done; });
    }

    // Members are initialised in declaration order, so the application exists before the QtRunLoop
    // and QtHTTPClient below are made.
    QApplication& application = test::qtTestApplication();
    test::TestServices services;
    test::TempDir dir;
    int bundles = 0;
    std::shared_ptr<QtRunLoop> runLoop = std::make_shared<QtRunLoop>();
    std::shared_ptr<QtHTTPClient> client = std::make_shared<QtHTTPClient>();
    std::shared_ptr<test::SettableOSRelease> osRelease = std::make_shared<test::SettableOSRelease>();
};

TEST_F(SoftwareUpdateFeedTest, PublishedVersionAgainstRunningVersionAndSystem) {
    struct Case {
        const char* name;
        std::string published;
        std::string minimumOS;
        std::string running;
        std::string osVersion;  // Debian 12 is 0x1200, 10.12 is 0x10C0
        bool relevant;
    };
    // Worked examples: 2.10 is newer than 2.9 because groups compare as numbers, and 2.5.0 equals
    // 2.5. With the encoding in the comment above, system 10.12 is 10C0, which is below the
    // required 10D0, so that case is not relevant. System 12 is 1200, which meets both 10D0 and an
    // exact 1200.
    const std::vector<Case> cases = {
        {"newer", "3.0", "1000", "2.9.3", "12", true},
        {"two-digit-group", "2.10", "1000", "2.9", "12", true},
        {"equal", "2.9.3", "1000", "2.9.3", "12", false},
        {"equal-with-zero", "2.5.0", "1000", "2.5", "12", false},
        {"lower", "2.9", "1000", "2.9.3", "12", false},
        {"system-too-old", "3.0", "10D0", "2.9.3", "10.12", false},
        {"system-new-enough", "3.0", "10D0", "2.9.3", "12", true},
        {"system-exactly", "3.0", "1200", "2.9.3", "12", true},
    };
    std::map<std::string, Route> routes;
    for (const Case& c : cases)
        routes[repositoryPath(c.name)] = {.body = test::feedText(test::validUpdateInfo(c.published, c.minimumOS))};
    // A request for this path gets a 301 that points to the newer feed.
    routes["/moved/ProductRepository/redirected.plist"] = {.status = 301, .location = repositoryPath("newer")};
    test::LocalHTTPServer server(routes);
    // An empty path gives the server's base URL, under which the repository paths are served.
    const std::string base = server.url("");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = manager(base, c.name, c.running, c.osVersion);
        ASSERT_NE(m, nullptr);
        KVXLogCapture log;
        ASSERT_TRUE(check(*m));
        // A good check logs nothing. The front line is printed only when the check fails.
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        EXPECT_TRUE(m->hasPerformedCheck());
        EXPECT_EQ(m->isRelevantUpdateAvailable(), c.relevant);
        EXPECT_EQ(m->versionNumber(), c.published);
        // The alerts are cleared so that the one alert from runAlertWithResults can be counted.
        services.alerts->shown.clear();
        m->runAlertWithResults();
        ASSERT_EQ(services.alerts->shown.size(), 1u);
        EXPECT_EQ(services.alerts->shown[0].messageText,
                  c.relevant ? "A new version is available" : "This software product is up-to-date");
        // Each manager fetches its feed exactly once.
        EXPECT_EQ(server.requestsFor(repositoryPath(c.name)).size(), 1u);
    }

    // Adding /moved to the base makes the manager request the redirect route. A relevant result
    // shows that the 301 led to the newer feed.
    auto moved = manager(base + "/moved", "redirected");
    ASSERT_TRUE(check(*moved));
    EXPECT_TRUE(moved->isRelevantUpdateAvailable()) << "the redirect was followed";
}

TEST_F(SoftwareUpdateFeedTest, BadAnswersGiveOneLineWithTheReasonAndNoResult) {
    const std::string valid = test::feedText(test::validUpdateInfo());
    std::string garbage;
    // Because 37 is odd, (i*37+11)%256 takes every byte value once in each run of 256 steps. The
    // 512 bytes therefore contain NUL twice, which this case's reason expects.
    for (int i = 0; i < 512; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
    struct Case {
        const char* name;
        Route route;
        std::string reason;
    };
    // Each route must produce a log line that contains its reason phrase. The oversized bodies are
    // 300 KiB of blanks before a valid feed, sent with and without an announced length.
    const std::vector<Case> cases = {
        {"missing", {.status = 404, .body = "not here"}, "status 404"},
        {"failing", {.status = 500, .body = "oops"}, "status 500"},
        {"html", {.body = "<!DOCTYPE html><html><body>Vantrel</body></html>"}, "not a well-formed"},
        {"truncated", {.body = valid.substr(0, valid.size() / 2)}, "not a well-formed"},
        {"garbage", {.body = garbage}, "NUL byte"},
        {"empty", {.body = ""}, "empty"},
        {"list", {.body = *KVXPropertyList::toXML(KVXValue(KVXArray{"3.0"}))}, "not a dictionary"},
        {"text", {.body = *KVXPropertyList::toXML(KVXValue("3.0"))}, "not a dictionary"},
        {"oversized", {.body = std::string(300 * 1024, ' ') + valid}, "too large"},
        {"oversized-unannounced", {.body = std::string(300 * 1024, ' ') + valid, .announceLength = false}, "too large"},
        {"silent", {.body = valid, .delayMs = 5000}, "timed out"},
    };
    std::map<std::string, Route> routes;
    for (const Case& c : cases) routes[repositoryPath(c.name)] = c.route;
    test::LocalHTTPServer server(routes);

    auto run = [&](const std::string& base, const std::string& name, const std::string& reason) {
        SCOPED_TRACE(name);
        // A short download timeout, which the silent route's 5000 ms delay outlasts, so that case
        // ends as timed out.
        auto m = manager(base, name, "2.9.3", "12", 0.5);
        ASSERT_NE(m, nullptr);
        KVXLogCapture log;
        ASSERT_TRUE(check(*m));
        // Exactly one log line, starting with kDownloadProblem and naming the reason.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with(kDownloadProblem)) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(reason), std::string::npos) << log.lines()[0];
        // A failed check records no performed check and keeps no update info, and its alert says
        // the site could not be contacted.
        EXPECT_FALSE(m->hasPerformedCheck());
        EXPECT_EQ(m->updateInfo(), std::nullopt);
        services.alerts->shown.clear();
        m->runAlertWithResults();
        ASSERT_EQ(services.alerts->shown.size(), 1u);
        EXPECT_EQ(services.alerts->shown[0].messageText, "Could not contact update site");
    };
    for (const Case& c : cases) run(server.url(""), c.name, c.reason);
    // This case has no route. It points at a port with no listener, so the reason is a network
    // error.
    run("http://127.0.0.1:" + std::to_string(closedPort()), "refused", "network error");
}

}  // namespace
