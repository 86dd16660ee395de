/*
 * Checks the WAN address fetcher's static helpers and its factory. extractAddress turns a reply
 * body, a marker and an address family into an optional address text, urlForReflector turns a
 * configured reflector into the URL to request or nothing, and create refuses inputs that cannot
 * make a lookup. The last test drives a fetcher against a fake HTTP client on a manual run loop
 * that is never run, so any request it makes stays recorded in the client.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/KVXManualRunLoop.h"
#include "instruments/KVXWANIPFetcher.h"
#include "tests/support/FakeHTTPClient.h"

using namespace vantrel;

namespace {

constexpr auto v4 = KVXWANAddressFamily::IPv4;
constexpr auto v6 = KVXWANAddressFamily::IPv6;
// Marks the address on a reply page; an empty marker means the body itself must start with the
// address.
constexpr const char* kMarker = "Current IP Address: ";

// One extraction case; an empty expected value means no address may be extracted from the body.
struct AnswerCase {
    const char* name;
    std::string body;
    const char* marker;
    KVXWANAddressFamily family;
    std::optional<std::string> expected;
};

// With an empty marker, the address must open the body and some character must follow it. With a
// marker, only the text after its first occurrence is read. Invalid UTF-8 anywhere in the body
// rejects the answer.
TEST(KVXWANIPFetcherTest, ExtractsTheAddressOfTheAskedFamilyOrNothing) {
    const std::string page = "<html><head><title>Current IP Check</title></head><body>";
    const AnswerCase cases[] = {
        {"bare address and line break", "203.0.113.7\n", "", v4, "203.0.113.7"},
        {"bare address without a following character", "203.0.113.7", "", v4, std::nullopt},
        {"address after the marker", page + "Current IP Address: 198.51.100.2</body></html>\r\n", kMarker, v4,
         "198.51.100.2"},
        {"first marker counts", "Current IP Address: 10.0.0.1 Current IP Address: 10.0.0.2\n", kMarker, v4, "10.0.0.1"},
        {"page without the marker", page + "Your address: 198.51.100.2</body></html>", kMarker, v4, std::nullopt},
        {"marker at the very end", page + "Current IP Address: ", kMarker, v4, std::nullopt},
        {"page where a bare address is expected", page + "198.51.100.2</body></html>", "", v4, std::nullopt},
        {"upper-case IPv6 kept as is", "2001:DB8::AB\n", "", v6, "2001:DB8::AB"},
        {"lower-case IPv6", "2001:db8:0:1::5\n", "", v6, "2001:db8:0:1::5"},
        {"IPv6 answer to the IPv4 lookup", "2001:db8::1\n", "", v4, std::nullopt},
        {"IPv4 answer to the IPv6 lookup", "203.0.113.7\n", "", v6, std::nullopt},
        // The whole run is the address, never a prefix of it that parses too;
        // an IPv4-mapped answer is shown as the IPv4 address it maps.
        {"IPv4-mapped answer to the IPv6 lookup", "::ffff:203.0.113.7\n", "", v6, "203.0.113.7"},
        {"IPv4-mapped answer written in hex", "::FFFF:cb00:7107\n", "", v6, "203.0.113.7"},
        {"IPv4-mapped answer after the marker", page + kMarker + "::ffff:198.51.100.2</body>", kMarker, v6,
         "198.51.100.2"},
        {"IPv4-mapped answer to the IPv4 lookup", "::ffff:198.51.100.2\n", "", v4, "198.51.100.2"},
        {"embedded IPv4 part that is not mapped", "64:ff9b::203.0.113.7\n", "", v6, "64:ff9b::203.0.113.7"},
        {"IPv4 part cut short", "::ffff:203.0.113\n", "", v6, std::nullopt},
        {"IPv4 part out of range", "::ffff:203.0.113.256\n", "", v6, std::nullopt},
        {"hex letters only", "abc\n", "", v6, std::nullopt},
        {"a number only", "2001\n", "", v6, std::nullopt},
        {"octet out of range", "256.1.1.1\n", "", v4, std::nullopt},
        {"five parts", "1.2.3.4.5\n", "", v4, std::nullopt},
        {"leading space", " 203.0.113.7\n", "", v4, std::nullopt},
        {"empty answer", "", "", v4, std::nullopt},
        {"not UTF-8 before the address",
         "\xff"
         "203.0.113.7\n",
         "", v4, std::nullopt},
        {"not UTF-8 after the address", "203.0.113.7\n\xc3", "", v4, std::nullopt},
    };
    // The case name is streamed into each failure, so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(KVXWANIPFetcher::extractAddress(c.body, c.marker, c.family), c.expected) << c.name;
}

TEST(KVXWANIPFetcherTest, ReflectorsAreHostsOrHTTPURLs) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"ipv4.example.net", "http://ipv4.example.net/"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"[::1]:8080", "http://[::1]:8080/"},
        {"https://reflector.example/ip?plain", "https://reflector.example/ip?plain"},
        {"HTTP://Reflector.Example/", "HTTP://Reflector.Example/"},
        {"ftp://reflector.example/", std::nullopt},
        {"reflector.example/ip", std::nullopt},
        {"http://", std::nullopt},
        {"http:///path", std::nullopt},
        {"http://reflector.example/a b", std::nullopt},
        {"reflector example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [configured, expected] : cases)
        EXPECT_EQ(KVXWANIPFetcher::urlForReflector(configured), expected) << configured;
}

// The factory returns null for an empty reflector, a timeout of zero or less, a null setter or a
// null client.
TEST(KVXWANIPFetcherTest, RefusesWhatCannotMakeALookup) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    auto client = std::make_shared<test::FakeHTTPClient>(loop);
    auto setter = [](std::optional<std::string>) {};
    struct Case {
        const char* name;
        const char* reflector;
        double timeout;
        KVXWANIPFetcher::PayloadSetter setter;
        std::shared_ptr<KVXHTTPClient> client;
        bool made;
    };
    const Case cases[] = {
        {"all given", "reflector.example", 5, setter, client, true},
        {"no reflector", "", 5, setter, client, false},
        {"zero timeout", "reflector.example", 0, setter, client, false},
        {"negative timeout", "reflector.example", -1, setter, client, false},
        {"no setter", "reflector.example", 5, nullptr, client, false},
        {"no client", "reflector.example", 5, setter, nullptr, false},
    };
    // The empty second argument is the marker, so a bare-address reply would be expected.
    for (const auto& c : cases)
        EXPECT_EQ(KVXWANIPFetcher::create(c.reflector, "", v4, c.timeout, c.setter, c.client) != nullptr, c.made)
            << c.name;
    // Creating requests nothing; starting does, once.
    auto fetcher = KVXWANIPFetcher::create("reflector.example", "", v4, 5, setter, client);
    ASSERT_TRUE(fetcher);
    EXPECT_TRUE(client->requests().empty());
    // The loop is never run, so the second call comes while the first request is still unanswered.
    fetcher->fetchResponse();
    fetcher->fetchResponse();
    // Two fetchResponse calls must record exactly one request.
    ASSERT_EQ(client->requests().size(), 1u);
    // The bare host is requested as the URL urlForReflector gives for it.
    EXPECT_EQ(client->requests()[0].request.url, "http://reflector.example/");
}

}  // namespace
