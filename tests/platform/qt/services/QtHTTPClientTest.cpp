/*
 * These tests check the Qt HTTP client against a local server. They cover statuses, redirects,
 * body-size caps, deadlines, refused connections, bad URLs, the no-cache request header,
 * cancelling or destroying a task, and freeing a task from its own completion. The fixture's fetch
 * issues one GET, checks that the completion does not fire inside get(), and runs the event loop
 * until it fires. Two more tests go through the public address lookup: reflector URLs are set in
 * preferences for each provider and family, and the result is checked. The last test checks that
 * every reflector the agent names for providers 0 and 1 parses as a URL.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <optional>
#include <string>

#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXWANIPAddress.h"
#include "platform/qt/services/QtHTTPClient.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TestServices.h"
#include "tests/support/qt/LocalHTTPServer.h"

using namespace vantrel;
using Route = test::LocalHTTPServer::Route;

namespace {

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort() {
    // listen() without a port picks a free one. The server closes on return, so the port has no
    // listener and a connection to it is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

KVXHTTPRequest requestFor(std::string url) {
    KVXHTTPRequest request;
    request.url = std::move(url);
    return request;
}

class QtHTTPClientTest : public ::testing::Test {
protected:
    // Runs the request and waits for its completion (nullopt: none came).
    std::optional<KVXHTTPResponse> fetch(const KVXHTTPRequest& request) {
        std::optional<KVXHTTPResponse> received;
        // The task is held until fetch returns. Dropping it earlier would cancel the request, as
        // the cancellation test shows.
        auto task = client.get(request, [&](const KVXHTTPResponse& response) { received = response; });
        EXPECT_FALSE(received) << "completed inside get()";
        // If the wait gives up, received stays empty and the caller's ASSERT_TRUE reports it.
        test::spinUntil([&] { return received.has_value(); });
        return received;
    }

    // The manager wants the application to exist first.
    QApplication& application = test::qtTestApplication();
    // Members initialize in declaration order, so the application above exists before the client
    // is built.
    QtHTTPClient client;
};

TEST_F(QtHTTPClientTest, AnswersFailuresAndLimitsFromALocalServer) {
    const std::string address = "203.0.113.7\n";
    test::LocalHTTPServer server({
        {"/ip", {.body = address}},
        {"/late", {.body = address, .delayMs = 50}},
        {"/error", {.status = 503, .body = "busy\n"}},
        {"/hop1", {.status = 302, .body = "first hop\n", .location = "/hop2"}},
        {"/hop2", {.status = 301, .body = "second hop\n", .location = "/ip"}},
        {"/loop", {.status = 302, .body = "again\n", .location = "/loop"}},
        {"/exact", {.body = std::string(1024, 'x')}},
        {"/big", {.body = std::string(1025, 'x')}},
        {"/big-unannounced", {.body = std::string(4096, 'x'), .announceLength = false}},
        {"/unannounced", {.body = address, .announceLength = false}},
        {"/silent", {.body = address, .delayMs = 3000}},
        {"/trickle", {.body = std::string(400, '1'), .trickleMs = 20}},
    });
    ASSERT_TRUE(server.listensOnIPv4());
    // Nothing listens on this URL's port, which gives the refused-connection case.
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";

    struct Case {
        const char* name;
        std::string url;
        double timeout;
        std::size_t cap;
        KVXHTTPError error;
        int status;
        std::string body;
    };
    const auto ok = KVXHTTPError::none;
    // Each case sets the timeout in seconds and the body cap in bytes, and every error case
    // expects an empty body. The cap is inclusive: /exact with 1024 bytes passes, while /big with
    // 1025 announced bytes fails as tooLarge. /big-unannounced also fails, though its length is
    // only known as it streams. Redirects end with the last status: /hop1 goes 302 to /hop2, then
    // 301 to /ip, and ends at 200 with /ip's body. /loop ends as redirectLoop with status 302. The
    // trickle case shows the deadline covers the whole transfer, not only the wait for an answer.
    const Case cases[] = {
        {"plain answer", server.url("/ip"), 5, 1024, ok, 200, address},
        {"answer after a short delay", server.url("/late"), 5, 1024, ok, 200, address},
        {"server error keeps its status and body", server.url("/error"), 5, 1024, ok, 503, "busy\n"},
        {"unknown path", server.url("/nothing"), 5, 1024, ok, 404, "not here\n"},
        {"two redirects: the last body only", server.url("/hop1"), 5, 1024, ok, 200, address},
        {"redirect loop", server.url("/loop"), 5, 1024, KVXHTTPError::redirectLoop, 302, ""},
        {"body of exactly the cap", server.url("/exact"), 5, 1024, ok, 200, std::string(1024, 'x')},
        {"announced body over the cap", server.url("/big"), 5, 1024, KVXHTTPError::tooLarge, 200, ""},
        {"body over the cap ending with the connection", server.url("/big-unannounced"), 5, 1024,
         KVXHTTPError::tooLarge, 200, ""},
        {"body ending with the connection", server.url("/unannounced"), 5, 1024, ok, 200, address},
        {"no answer before the deadline", server.url("/silent"), 0.2, 1024, KVXHTTPError::timedOut, 0, ""},
        {"trickling answer past the deadline", server.url("/trickle"), 0.3, 1024, KVXHTTPError::timedOut, 0, ""},
        {"refused connection", refused, 5, 1024, KVXHTTPError::network, 0, ""},
        {"not an http URL", "ftp://127.0.0.1/", 5, 1024, KVXHTTPError::invalidURL, 0, ""},
        {"no host", "http:///ip", 5, 1024, KVXHTTPError::invalidURL, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVXHTTPRequest request;
        request.url = c.url;
        request.timeout = c.timeout;
        request.maximumBodySize = c.cap;
        const auto response = fetch(request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->error, c.error) << response->errorDescription;
        // A description is present exactly when there is an error.
        EXPECT_EQ(response->error == ok, response->errorDescription.empty());
        if (c.error != KVXHTTPError::timedOut) {
            EXPECT_EQ(response->status, c.status);  // a deadline may pass before or after the status
        }
        EXPECT_EQ(response->body, c.body);
    }
    // The first request and ten redirects; Qt may send a request again when
    // the server closed the connection it meant to reuse.
    EXPECT_GE(server.requestsFor("/loop").size(), 11u);
    // The upper bound allows for one request sent again.
    EXPECT_LE(server.requestsFor("/loop").size(), 12u);
}

// Two identical GETs must both reach the server, and every recorded request head must contain
// no-cache.
TEST_F(QtHTTPClientTest, EveryRequestGoesToTheServer) {
    test::LocalHTTPServer server({{"/ip", {.body = "203.0.113.7\n"}}});
    KVXHTTPRequest request;
    request.url = server.url("/ip");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(fetch(request));
    const auto heads = server.requestsFor("/ip");
    ASSERT_GE(heads.size(), 2u);  // one more when Qt sends a request again
    for (const auto& head : heads) EXPECT_NE(head.find("no-cache"), std::string::npos) << head;
}

// The delays order events. /first would answer after 20 ms and /second after 200 ms, so by the
// time /second completes, the cancelled /first had ample time to call back and did not.
TEST_F(QtHTTPClientTest, ACancelledRequestNeverCompletes) {
    test::LocalHTTPServer server(
        {{"/first", {.body = "1\n", .delayMs = 20}}, {"/second", {.body = "2\n", .delayMs = 200}}});
    int firstCalls = 0;
    std::optional<KVXHTTPResponse> second;
    auto first = client.get(requestFor(server.url("/first")), [&](const KVXHTTPResponse&) { ++firstCalls; });
    first->cancel();
    // The second answer comes well after the first would have.
    auto task = client.get(requestFor(server.url("/second")), [&](const KVXHTTPResponse& r) { second = r; });
    ASSERT_TRUE(test::spinUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second->body, "2\n");
    EXPECT_EQ(firstCalls, 0);
    // Destroying a task cancels it too.
    int destroyedCalls = 0;
    // Clearing second lets the wait below see only the new answer.
    second.reset();
    // The returned task is reset at once, which is the same as destroying it. The /second fetch
    // again serves as the time to wait.
    client.get(requestFor(server.url("/first")), [&](const KVXHTTPResponse&) { ++destroyedCalls; }).reset();
    task = client.get(requestFor(server.url("/second")), [&](const KVXHTTPResponse& r) { second = r; });
    ASSERT_TRUE(test::spinUntil([&] { return second.has_value(); }));
    EXPECT_EQ(destroyedCalls, 0);
}

TEST_F(QtHTTPClientTest, TheTaskMayBeDestroyedInItsCompletion) {
    test::LocalHTTPServer server({{"/ip", {.body = "203.0.113.7\n"}}});
    std::unique_ptr<KVXHTTPTask> task;
    bool called = false;
    task = client.get(requestFor(server.url("/ip")), [&](const KVXHTTPResponse& response) {
        called = true;
        EXPECT_EQ(response.body, "203.0.113.7\n");
        // Resetting the only owner destroys the task while its completion is still running. The
        // later spinFor lets any deferred cleanup run after the task is gone.
        task.reset();
    });
    ASSERT_TRUE(test::spinUntil([&] { return called; }));
    EXPECT_FALSE(task);
    test::spinFor(std::chrono::milliseconds(20));  // the transfer's late deletion runs cleanly
}

TEST_F(QtHTTPClientTest, PublicAddressesComeFromTheConfiguredReflectors) {
    test::LocalHTTPServer server({{"/", {.body = "203.0.113.7\n"}},
                                  {"/6", {.body = "2001:DB8::7\n"}},
                                  {"/page", {.body = "<html><body>Current IP Address: 198.51.100.9</body></html>"}}});
    test::TestServices services;
    auto set = [&](const char* key, const std::string& value) {
        services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, key,
                                       KVXValue(value));
    };
    // A bare "HOST:PORT" is asked for "/".
    const std::string root = server.url("/");
    set("KVXWANReflector1IPv4", root.substr(7, root.size() - 8));
    set("KVXWANReflector0IPv4", server.url("/page"));
    const bool ipv6 = server.listensOnIPv6();
    set("KVXWANReflector1IPv6", ipv6 ? server.url("/6", true) : server.url("/6"));
    set("KVXWANReflector0IPv6", server.url("/6"));
    auto client = std::make_shared<QtHTTPClient>();

    // Provider 1 reads the keys numbered 1. The bare host:port returns a plain address, and the
    // IPv6 path returns its upper-case address unchanged.
    KVXWANIPAddress::setServiceProvider(1);
    {
        KVXWANIPAddress address(client);
        ASSERT_TRUE(test::spinUntil([&] { return !address.isLookingUp(false) && !address.isLookingUp(true); }));
        EXPECT_EQ(address.addressStringIPv4(), "203.0.113.7");
        if (ipv6)
            EXPECT_EQ(address.addressStringIPv6(), "2001:DB8::7");
        else
            GTEST_LOG_(INFO) << "no IPv6 loopback here: the IPv6 reflector was asked over IPv4";
        EXPECT_FALSE(server.requestsFor("/").empty());  // the bare "HOST:PORT" asked for "/"
    }
    // Provider 0 reads the keys numbered 0. The IPv4 address is picked out of the /page HTML after
    // "Current IP Address:".
    KVXWANIPAddress::setServiceProvider(0);
    {
        // The capture collects log lines, so exactly one complaint about the IPv6 reflector's
        // answer can be checked.
        KVXLogCapture log;
        KVXWANIPAddress address(client);
        ASSERT_TRUE(test::spinUntil([&] { return !address.isLookingUp(false) && !address.isLookingUp(true); }));
        EXPECT_EQ(address.addressStringIPv4(), "198.51.100.9");
        EXPECT_EQ(address.addressStringIPv6(), std::nullopt);  // a bare address where a page is expected
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Received invalid response from IP reflector service.\n"});
    }
}

// All four combinations of provider and family must name a reflector that urlForReflector accepts.
// A failure message shows the preference key and its value.
TEST(AgentReflectorsTest, TheAgentNamesAReflectorPerProviderAndFamily) {
    test::TestServices services;
    KVXServices::current().mainBundle = KVXBundle::forExecutable(VANTREL_MENU_EXECUTABLE);
    for (std::uint64_t provider : {0u, 1u})
        for (bool ipv6 : {false, true}) {
            const std::string reflector = KVXWANIPAddress::reflectorFor(provider, ipv6);
            EXPECT_TRUE(KVXWANIPFetcher::urlForReflector(reflector))
                << KVXWANIPAddress::reflectorKey(provider, ipv6) << ": '" << reflector << "'";
        }
}

}  // namespace
