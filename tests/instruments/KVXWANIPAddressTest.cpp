/*
 * Checks KVXWANIPAddress against a fake HTTP client that records each request and answers only
 * when a test calls respond or fail; the answer is delivered by the next runPending of the
 * fixture's manual loop. The fixture writes an Info.plist naming page reflectors for provider 0
 * and bare-host reflectors for provider 1, installs it as the main bundle and selects provider 1.
 * Creating an address sends the IPv4 request and then the IPv6 one, so tests find a family's
 * request by its index in the record. The cases cover parsing answers, one log line per failure,
 * replacing and cancelling lookups, finding reflectors in preferences, and clamping update
 * intervals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXWANIPAddress.h"
#include "tests/support/FakeHTTPClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

constexpr const char* kReflector4 = "v4.reflector.test";
constexpr const char* kReflector6 = "v6.reflector.test";

class KVXWANIPAddressTest : public ::testing::Test {
protected:
    KVXWANIPAddressTest() {
        // The agent's Info.plist names the reflectors of both providers.
        bundle.write("Contents/Info.plist",
                     test::stringsTable({{"KVXWANReflector0IPv4", "http://page.reflector.test/v4"},
                                         {"KVXWANReflector0IPv6", "http://page.reflector.test/v6"},
                                         {"KVXWANReflector1IPv4", kReflector4},
                                         {"KVXWANReflector1IPv6", kReflector6}}));
        KVXServices::current().mainBundle = std::make_shared<KVXBundle>(bundle.path() + "/Contents");
        KVXWANIPAddress::setServiceProvider(1);
    }
    // The provider is static state that outlives the fixture, so it is set back to 0 for later
    // tests.
    ~KVXWANIPAddressTest() override { KVXWANIPAddress::setServiceProvider(0); }

    void setAgentPreference(KVXPreferencesScope scope, const std::string& key, KVXValue value) {
        services.preferences->setValue(KVXMessages::kAgentIdentifier, scope, key, value);
    }
    // The index of the last request to the URL.
    std::size_t requestTo(const std::string& url) const {
        const auto records = client->requests();
        for (std::size_t i = records.size(); i-- > 0;)
            if (records[i].request.url == url) return i;
        ADD_FAILURE() << "no request to " << url;
        return records.size();
    }

    test::TestServices services;
    test::TempDir bundle;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    // The fake client runs on this loop of its own, which tests advance and drain to deliver
    // answers and reach deadlines.
    std::shared_ptr<test::FakeHTTPClient> client = std::make_shared<test::FakeHTTPClient>(loop);
    // Declared last, so it captures everything logged while the test's other objects live.
    KVXLogCapture log;
};

TEST_F(KVXWANIPAddressTest, CreationLooksUpBothFamiliesWithTheirLimits) {
    KVXWANIPAddress address(client);
    // Empty text means no answer yet; a failed lookup gives nullopt instead, as later tests show.
    EXPECT_EQ(address.addressStringIPv4(), "");
    EXPECT_EQ(address.addressStringIPv6(), "");
    const auto records = client->requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].request.url, "http://v4.reflector.test/");
    EXPECT_EQ(records[1].request.url, "http://v6.reflector.test/");
    for (const auto& record : records) {
        EXPECT_EQ(record.request.timeout, 5.0);
        // Each lookup allows 5 s and a 64 KiB body.
        EXPECT_EQ(record.request.maximumBodySize, 64u * 1024u);
    }
    EXPECT_TRUE(address.isLookingUp(false));
    EXPECT_TRUE(address.isLookingUp(true));

    // Answers are only queued; runPending delivers them to the lookups.
    client->respond(0, 200, "203.0.113.7\n");
    client->respond(1, 200, "2001:DB8::7\n");
    loop->runPending();
    EXPECT_EQ(address.addressStringIPv4(), "203.0.113.7");
    EXPECT_EQ(address.addressStringIPv6(), "2001:DB8::7");
    EXPECT_FALSE(address.isLookingUp(false));
    EXPECT_FALSE(address.isLookingUp(true));
    EXPECT_TRUE(log.lines().empty());

    // Nothing looks up again by itself, however long the agent runs.
    loop->advance(24 * 3600);
    EXPECT_EQ(client->requests().size(), 2u);
    address.update();
    // update() starts one lookup per family, which adds 2 requests.
    EXPECT_EQ(client->requests().size(), 4u);
}

// answer: the reflector replies with a status and body; failure: the client reports an error;
// deadline: nothing comes and loop time passes the 5 s limit.
enum class Outcome { answer, failure, deadline };

struct LookupCase {
    const char* name;
    std::uint64_t provider;
    bool ipv6;
    Outcome outcome;
    int status;
    std::string body;  // the answer, or the failure's description
    KVXHTTPError error;
    std::optional<std::string> expected;
    const char* logLine;  // the fragment the failure writes; empty: none
};

TEST_F(KVXWANIPAddressTest, AnswersGiveTheAddressOrNoneWithOneLine) {
    constexpr const char* kInvalid = "Received invalid response from IP reflector service.";
    const std::string page = "<html><head><title>Current IP Check</title></head><body>";
    const auto none = KVXHTTPError::none;
    const LookupCase cases[] = {
        {"bare IPv4", 1, false, Outcome::answer, 200, "203.0.113.7\n", none, "203.0.113.7", ""},
        {"bare IPv4 cut off", 1, false, Outcome::answer, 200, "203.0.113.7", none, std::nullopt, kInvalid},
        {"page of provider 0", 0, false, Outcome::answer, 200, page + "Current IP Address: 203.0.113.7</body>", none,
         "203.0.113.7", ""},
        {"page without the marker", 0, false, Outcome::answer, 200, page + "Hello</body>", none, std::nullopt,
         kInvalid},
        {"page for provider 1", 1, false, Outcome::answer, 200, page + "203.0.113.7</body>", none, std::nullopt,
         kInvalid},
        {"upper-case IPv6", 1, true, Outcome::answer, 200, "2001:DB8::AB\n", none, "2001:DB8::AB", ""},
        {"IPv6 page of provider 0", 0, true, Outcome::answer, 200, page + "Current IP Address: 2001:db8::2</body>",
         none, "2001:db8::2", ""},
        {"IPv6 answer to IPv4", 1, false, Outcome::answer, 200, "2001:db8::1\n", none, std::nullopt, kInvalid},
        {"not an address", 1, true, Outcome::answer, 200, "abc\n", none, std::nullopt, kInvalid},
        {"created status", 1, false, Outcome::answer, 201, "203.0.113.7\n", none, "203.0.113.7", ""},
        {"server error with an address", 1, false, Outcome::answer, 503, "203.0.113.7\n", none, std::nullopt,
         "Failed to determine WAN IP address: the reflector answered with status 503"},
        {"not found", 1, true, Outcome::answer, 404, "2001:db8::1\n", none, std::nullopt, "status 404"},
        {"answer over 64 KiB", 1, false, Outcome::answer, 200, "203.0.113.7\n" + std::string(64 * 1024, ' '), none,
         std::nullopt, "Failed to determine WAN IP address: the answer is too large"},
        {"redirect loop", 1, false, Outcome::failure, 0, "", KVXHTTPError::redirectLoop, std::nullopt,
         "Failed to determine WAN IP address: too many redirects"},
        {"refused connection", 1, true, Outcome::failure, 0, "Connection refused", KVXHTTPError::network, std::nullopt,
         "Failed to determine WAN IP address: Connection refused"},
        {"no answer within 5 s", 1, false, Outcome::deadline, 0, "", none, std::nullopt,
         "Failed to determine WAN IP address: the request timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVXWANIPAddress::setServiceProvider(c.provider);
        KVXWANIPAddress address(client);
        // The other family's lookup is answered well, and must stay unaffected.
        const std::size_t other = client->requests().size() - (c.ipv6 ? 2 : 1);
        const std::size_t index = client->requests().size() - (c.ipv6 ? 1 : 2);
        log.clear();
        // Clears both the log and KVXLog's limits, so each case starts from the same logging state
        // and can be held to exactly one line.
        KVXLog::resetLimits();
        const std::string otherAddress = c.ipv6 ? "203.0.113.99" : "2001:db8::99";
        client->respond(
            other, 200,
            c.provider == 0 ? page + "Current IP Address: " + otherAddress + "</body>" : otherAddress + "\n");
        if (c.outcome == Outcome::answer) client->respond(index, c.status, c.body);
        if (c.outcome == Outcome::failure) client->fail(index, c.error, c.body);
        loop->runPending();
        if (c.outcome == Outcome::deadline) {
            // At 4.9 s the lookup still runs; the next 0.1 s reaches the 5 s deadline, and
            // runPending delivers the timeout.
            loop->advance(4.9);
            EXPECT_TRUE(address.isLookingUp(c.ipv6));
            loop->advance(0.1);
            loop->runPending();
        }
        EXPECT_FALSE(address.isLookingUp(c.ipv6));
        const auto text = c.ipv6 ? address.addressStringIPv6() : address.addressStringIPv4();
        EXPECT_EQ(text, c.expected);
        const auto otherText = c.ipv6 ? address.addressStringIPv4() : address.addressStringIPv6();
        EXPECT_EQ(otherText, otherAddress);
        if (*c.logLine) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_NE(log.lines()[0].find(c.logLine), std::string::npos) << log.lines()[0];
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST_F(KVXWANIPAddressTest, AFailedLookupReplacesTheKnownAddressUntilTheNextAnswer) {
    KVXWANIPAddress address(client);
    client->respond(0, 200, "203.0.113.7\n");
    loop->runPending();
    ASSERT_EQ(address.addressStringIPv4(), "203.0.113.7");
    address.update();
    // The old address shows while the new lookup runs.
    EXPECT_EQ(address.addressStringIPv4(), "203.0.113.7");
    // "<html>" is not a valid answer, so the failed lookup sets the earlier address to nullopt
    // instead of keeping it.
    client->respond(requestTo("http://v4.reflector.test/"), 200, "<html>");
    loop->runPending();
    EXPECT_EQ(address.addressStringIPv4(), std::nullopt);
    address.update();
    client->respond(requestTo("http://v4.reflector.test/"), 200, "203.0.113.8\n");
    loop->runPending();
    EXPECT_EQ(address.addressStringIPv4(), "203.0.113.8");
}

TEST_F(KVXWANIPAddressTest, AReplacedLookupIsAbortedAndItsLateAnswerIgnored) {
    KVXWANIPAddress address(client);
    // The first answer is on its way (queued on the loop) when the lookup is
    // replaced: it must not be stored, nor end the new lookup.
    client->respond(0, 200, "203.0.113.1\n");
    // Replacing the IPv4 lookup cancels request 0 and sends request 2. The queued answer to
    // request 0 then arrives during runPending and is dropped, so the address stays empty and the
    // new lookup keeps running.
    address.performUpdateForIPv6(false);
    loop->runPending();
    auto records = client->requests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].cancelled);
    EXPECT_FALSE(records[2].cancelled);
    EXPECT_EQ(address.addressStringIPv4(), "");
    EXPECT_TRUE(address.isLookingUp(false));
    // A lookup replaced before any answer is aborted as well, and the IPv6
    // lookup is left alone.
    address.performUpdateForIPv6(false);
    records = client->requests();
    EXPECT_TRUE(records[2].cancelled);
    EXPECT_FALSE(records[1].cancelled);
    // Request 3 is the lookup that replaced request 2; request 1, the IPv6 lookup, is the only one
    // still pending.
    client->respond(3, 200, "203.0.113.4\n");
    loop->runPending();
    EXPECT_EQ(address.addressStringIPv4(), "203.0.113.4");
    EXPECT_EQ(client->pendingCount(), 1u);  // IPv6 still runs
}

TEST_F(KVXWANIPAddressTest, DestructionAbortsTheLookups) {
    {
        KVXWANIPAddress address(client);
        client->respond(0, 200, "203.0.113.7\n");  // queued, never delivered
    }
    // 10 s passes both 5 s deadlines and the queued answer's delivery. Both requests were
    // cancelled at destruction, so no log line results.
    loop->advance(10);  // answers and deadlines that fall due call nothing
    const auto records = client->requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].cancelled);
    EXPECT_TRUE(records[1].cancelled);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXWANIPAddressTest, AnUnknownProviderLooksUpNothingAndKeepsTheAddresses) {
    KVXWANIPAddress address(client);
    client->respond(0, 200, "203.0.113.7\n");
    loop->runPending();
    log.clear();
    KVXWANIPAddress::setServiceProvider(2);
    // Provider 2 sends nothing: update logs two lines and leaves the known IPv4 address and the
    // running IPv6 lookup as they were.
    address.update();
    EXPECT_EQ(client->requests().size(), 2u);
    EXPECT_TRUE(address.isLookingUp(true));  // the earlier IPv6 lookup goes on
    EXPECT_EQ(address.addressStringIPv4(), "203.0.113.7");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "KVXWANIPAddress: access to service provider type 2 is not implemented.\n");
}

TEST_F(KVXWANIPAddressTest, ReflectorsComeFromTheAgentsPreferencesThenItsInfoPlist) {
    // Current-host preferences win over any-host ones whatever order they were set in: the IPv6
    // entry set afterwards for any host is ignored.
    setAgentPreference(KVXPreferencesScope::AnyHost, "KVXWANReflector1IPv4", KVXValue("https://mine.test/ip"));
    setAgentPreference(KVXPreferencesScope::CurrentHost, "KVXWANReflector1IPv6", KVXValue("[::1]:8080"));
    setAgentPreference(KVXPreferencesScope::AnyHost, "KVXWANReflector1IPv6", KVXValue("ignored.test"));
    setAgentPreference(KVXPreferencesScope::AnyHost, "KVXWANReflector0IPv4", KVXValue(std::int64_t{7}));
    EXPECT_EQ(KVXWANIPAddress::reflectorFor(1, false), "https://mine.test/ip");
    EXPECT_EQ(KVXWANIPAddress::reflectorFor(1, true), "[::1]:8080");
    EXPECT_EQ(KVXWANIPAddress::reflectorFor(0, true), "http://page.reflector.test/v6");
    EXPECT_TRUE(log.lines().empty());
    // A preference that is not a text falls back to the Info.plist, once noted.
    EXPECT_EQ(KVXWANIPAddress::reflectorFor(0, false), "http://page.reflector.test/v4");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("KVXWANReflector0IPv4"), std::string::npos);

    KVXWANIPAddress address(client);
    const auto records = client->requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].request.url, "https://mine.test/ip");
    EXPECT_EQ(records[1].request.url, "http://[::1]:8080/");
}

TEST_F(KVXWANIPAddressTest, AMissingOrBadReflectorMakesNoRequest) {
    setAgentPreference(KVXPreferencesScope::AnyHost, "KVXWANReflector1IPv4", KVXValue("ftp://reflector.test/"));
    // An ftp URL for IPv4 and a bundle with an empty path for IPv6 leave neither family a usable
    // reflector: no request is made, no lookup runs, and two identical lines are logged.
    KVXServices::current().mainBundle = std::make_shared<KVXBundle>(std::string());
    KVXWANIPAddress address(client);
    EXPECT_TRUE(client->requests().empty());
    EXPECT_EQ(address.addressStringIPv4(), "");
    EXPECT_FALSE(address.isLookingUp(false));
    ASSERT_EQ(log.lines().size(), 2u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line, "KVXWANIPAddress: could not create fetcher session to determine address\n");
}

TEST(KVXWANIPAddressIntervalTest, ShortPeriodsAreRaisedToOneMinute) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        double permitted;
        bool logged;
    };
    // Periods under a minute are raised to 60 s with one log line. 0 and periods of a minute or
    // more pass unchanged and silently. Negative, NaN and infinite periods give -1 without a log
    // line.
    const Case cases[] = {{0, 0, false},       {0.5, 60, true}, {30, 60, true},   {59.9, 60, true}, {60, 60, false},
                          {3600, 3600, false}, {-5, -1, false}, {nan, -1, false}, {inf, -1, false}};
    for (const auto& c : cases) {
        KVXLogCapture log;
        EXPECT_EQ(KVXWANIPAddress::permittedUpdateInterval(c.seconds), c.permitted) << c.seconds;
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u) << c.seconds;
        if (c.logged) {
            EXPECT_NE(log.lines()[0].find("raised to 60 s"), std::string::npos);
        }
    }
}

}  // namespace
