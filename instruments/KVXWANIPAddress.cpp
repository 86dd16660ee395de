/*
 * Finds the machine's public IPv4 and IPv6 addresses by asking a reflector over HTTP, one
 * KVXWANIPFetcher per family. Each family keeps its address under a lock, its fetcher in progress
 * and a generation count. A lookup drops the family's old fetcher, raises the generation and
 * starts a new fetcher whose completion goes through finishLookup, which takes only the newest
 * lookup's answer and stores it through the setters. The setters store the text and destroy the
 * fetcher. The provider code is process-wide and is read as each lookup starts.
 */
#include "instruments/KVXWANIPAddress.h"

#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "foundation/KVXBundle.h"
#include "foundation/KVXHTTPClient.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
std::atomic<std::uint64_t> providerCode{0};
}  // namespace

void KVXWANIPAddress::setServiceProvider(std::uint64_t code) { providerCode = code; }
std::uint64_t KVXWANIPAddress::serviceProvider() { return providerCode; }

KVXWANIPAddress::KVXWANIPAddress() : KVXWANIPAddress(KVXServices::current().httpClient) {}

KVXWANIPAddress::KVXWANIPAddress(std::shared_ptr<KVXHTTPClient> client) : client_(std::move(client)) { update(); }

KVXWANIPAddress::~KVXWANIPAddress() = default;  // the fetchers abort their requests

void KVXWANIPAddress::update() {
    performUpdateForIPv6(false);
    performUpdateForIPv6(true);
}

void KVXWANIPAddress::performUpdateForIPv6(bool ipv6) {
    const std::uint64_t provider = serviceProvider();
    // Only providers 0 and 1 are handled; with 2, for example, the line is logged and the address
    // and any lookup in progress are left as they are.
    if (provider > 1) {
        KVXLog::write("KVXWANIPAddress: access to service provider type " + std::to_string(provider) +
                      " is not implemented.\n");
        return;
    }
    Family& f = family(ipv6);
    // The lookup in progress is aborted before the new one starts; its answer
    // can no longer arrive.
    f.fetcher.reset();
    // The completion carries this number: if lookup 3 is replaced by lookup 4, an answer from 3
    // finds generation 4 in finishLookup and is dropped.
    const std::uint64_t generation = ++f.generation;
    auto fetcher = KVXWANIPFetcher::create(
        reflectorFor(provider, ipv6), provider == 0 ? std::string(kProvider0Marker) : std::string(),
        ipv6 ? KVXWANAddressFamily::IPv6 : KVXWANAddressFamily::IPv4, kLookupTimeout,
        [this, ipv6, generation](std::optional<std::string> address) {
            finishLookup(ipv6, generation, std::move(address));
        },
        client_);
    // The old fetcher is gone already, so isLookingUp reports false and the stored address stays.
    if (!fetcher) {
        KVXLog::write("KVXWANIPAddress: could not create fetcher session to determine address\n");
        return;
    }
    f.fetcher = std::move(fetcher);
    f.fetcher->fetchResponse();
}

void KVXWANIPAddress::finishLookup(bool ipv6, std::uint64_t generation, std::optional<std::string> address) {
    if (generation != family(ipv6).generation) return;
    ipv6 ? setAddressStringIPv6(std::move(address)) : setAddressStringIPv4(std::move(address));
}

void KVXWANIPAddress::store(bool ipv6, std::optional<std::string> address) {
    Family& f = family(ipv6);
    {
        // Only the address is read and written under the lock; the fetcher and generation are used
        // without it.
        std::lock_guard guard(f.lock);
        f.address = std::move(address);
    }
    // Called from the fetcher's completion this destroys the fetcher, which
    // touches nothing of itself once its setter has been called.
    f.fetcher.reset();
}

void KVXWANIPAddress::setAddressStringIPv4(std::optional<std::string> address) { store(false, std::move(address)); }
void KVXWANIPAddress::setAddressStringIPv6(std::optional<std::string> address) { store(true, std::move(address)); }

std::optional<std::string> KVXWANIPAddress::addressStringIPv4() const {
    std::lock_guard guard(ipv4_.lock);
    return ipv4_.address;
}

std::optional<std::string> KVXWANIPAddress::addressStringIPv6() const {
    std::lock_guard guard(ipv6_.lock);
    return ipv6_.address;
}

bool KVXWANIPAddress::isLookingUp(bool ipv6) const { return family(ipv6).fetcher != nullptr; }

std::string KVXWANIPAddress::reflectorKey(std::uint64_t provider, bool ipv6) {
    return "KVXWANReflector" + std::to_string(provider) + (ipv6 ? "IPv6" : "IPv4");
}

std::string KVXWANIPAddress::reflectorFor(std::uint64_t provider, bool ipv6) {
    const std::string key = reflectorKey(provider, ipv6);
    auto& services = KVXServices::current();
    // The current host's preference wins over the any-host one. A value that is not a text ends
    // the preference search, and the Info.plist is tried next.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = services.preferences->copyDomain(KVXMessages::kAgentIdentifier, scope);
        if (const KVXValue* value = KVXFind(domain, key)) {
            if (value->isString()) return value->stringValue();
            KVXLog::writeLimited("WANReflector", "KVXWANIPAddress: the preference " + key +
                                                     " is not a text; the built-in reflector is used.\n");
            break;
        }
    }
    if (const KVXValue* value = KVXFind(services.mainBundle->infoDictionary(), key); value && value->isString())
        return value->stringValue();
    // An empty text goes to the fetcher as it is.
    return std::string();
}

double KVXWANIPAddress::permittedUpdateInterval(double seconds) {
    // NaN, infinity or -5 give -1.
    if (!std::isfinite(seconds) || seconds < 0) return -1;
    // 30 is raised to 60 with a log line; 0 and 120 are returned unchanged.
    if (seconds > 0 && seconds < kMinimumUpdateInterval) {
        KVXLog::writeLimited("WANUpdateInterval", "KVXWANIPAddress: WANUpdateInterval of " +
                                                      fmt::format("{:g}", seconds) + " s is raised to 60 s.\n");
        return kMinimumUpdateInterval;
    }
    return seconds;
}

}  // namespace vantrel
