#pragma once

// The machine's public IPv4 and IPv6 addresses as seen by an address
// reflector on the internet. Creating the object and update() start lookups;
// nothing else does: the network item decides when (and whether) to look up.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "instruments/KVXWANIPFetcher.h"

namespace vantrel {

class KVXHTTPClient;

class KVXWANIPAddress {
public:
    // Seconds a lookup may take in all.
    static constexpr double kLookupTimeout = 5.0;
    // The shortest period of automatic refreshes: reflectors are shared
    // public services.
    static constexpr double kMinimumUpdateInterval = 60.0;
    // The text after which provider 0's answer page gives the address.
    static constexpr std::string_view kProvider0Marker = "Current IP Address: ";

    // The provider of later lookups: 0 answers with a page holding the marker,
    // 1 with the bare address and a line break; others are not implemented.
    static void setServiceProvider(std::uint64_t code);
    static std::uint64_t serviceProvider();

    // Both texts empty, then update(). Lookups go through `client`
    // (KVXServices::current().httpClient by default).
    KVXWANIPAddress();
    explicit KVXWANIPAddress(std::shared_ptr<KVXHTTPClient> client);
    // Aborts the lookups in progress.
    ~KVXWANIPAddress();
    KVXWANIPAddress(const KVXWANIPAddress&) = delete;
    KVXWANIPAddress& operator=(const KVXWANIPAddress&) = delete;

    // Looks up IPv4, then IPv6.
    void update();
    // Looks up one family, aborting that family's lookup in progress, whose
    // answer is then never seen. With an unknown provider nothing is looked up
    // and the text stays.
    void performUpdateForIPv6(bool ipv6);

    // Store the text (nullopt: no address known) and end that family's lookup.
    void setAddressStringIPv4(std::optional<std::string> address);
    void setAddressStringIPv6(std::optional<std::string> address);
    // Empty until the first answer, nullopt after a failed lookup.
    std::optional<std::string> addressStringIPv4() const;
    std::optional<std::string> addressStringIPv6() const;

    // Whether a lookup of the family is in progress.
    bool isLookingUp(bool ipv6) const;

    // The reflector of a provider and family: the agent's own preference
    // (current host, then any host) under reflectorKey(), else the agent's
    // Info.plist under the same key; empty when neither has a text.
    static std::string reflectorFor(std::uint64_t provider, bool ipv6);
    // "KVXWANReflector<provider>IPv4" or "...IPv6".
    static std::string reflectorKey(std::uint64_t provider, bool ipv6);

    // The period to use for a "WANUpdateInterval" of `seconds`: values in
    // (0, 60) are raised to 60 with a log line; 0 (no refreshes) and longer
    // periods stay; negative or not finite values give -1 (to be ignored).
    static double permittedUpdateInterval(double seconds);

private:
    struct Family {
        mutable std::mutex lock;
        std::optional<std::string> address = std::string();
        std::unique_ptr<KVXWANIPFetcher> fetcher;
        // Counts the lookups started, so that a result is taken only from the
        // lookup in progress.
        std::uint64_t generation = 0;
    };
    Family& family(bool ipv6) { return ipv6 ? ipv6_ : ipv4_; }
    const Family& family(bool ipv6) const { return ipv6 ? ipv6_ : ipv4_; }
    void store(bool ipv6, std::optional<std::string> address);
    void finishLookup(bool ipv6, std::uint64_t generation, std::optional<std::string> address);

    std::shared_ptr<KVXHTTPClient> client_;
    Family ipv4_;
    Family ipv6_;
};

}  // namespace vantrel
