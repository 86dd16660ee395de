#include "instruments/KVXWANIPFetcher.h"

#include <arpa/inet.h>

#include <cctype>
#include <string>

#include "foundation/KVXHTTPClient.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXUTF8.h"

namespace vantrel {

namespace {
// A host name, an IPv4 literal or an IPv6 literal in brackets, with an
// optional port: nothing that would change the path or the scheme.
bool isBareHost(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') return false;
    return true;
}

// RUN as the address shown for the family: as written when it is one, the
// IPv4 address of an IPv4-mapped IPv6 address; nullopt otherwise.
std::optional<std::string> addressText(const std::string& run, KVXWANAddressFamily family) {
    if (family == KVXWANAddressFamily::IPv4) {
        in_addr parsed{};
        if (inet_pton(AF_INET, run.c_str(), &parsed) == 1) return run;
        return std::nullopt;
    }
    in6_addr parsed{};
    if (inet_pton(AF_INET6, run.c_str(), &parsed) != 1) return std::nullopt;
    // An IPv4 client seen through a dual-stack socket: its address is the
    // IPv4 one in the last four bytes, and that is what users know.
    if (IN6_IS_ADDR_V4MAPPED(&parsed)) {
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &parsed.s6_addr[12], text, sizeof text)) return std::nullopt;
        return std::string(text);
    }
    return run;
}

void logFailure(std::string_view reason) {
    KVXLog::writeLimited("WANIPFetcher", "Failed to determine WAN IP address: " + KVXLog::excerpt(reason) + "\n");
}
}  // namespace

std::unique_ptr<KVXWANIPFetcher> KVXWANIPFetcher::create(std::string_view hostOrURL, std::string responseMarker,
                                                         KVXWANAddressFamily family, double timeout,
                                                         PayloadSetter setter, std::shared_ptr<KVXHTTPClient> client) {
    auto url = urlForReflector(hostOrURL);
    if (!url || !(timeout > 0) || !setter || !client) return nullptr;
    std::unique_ptr<KVXWANIPFetcher> fetcher(new KVXWANIPFetcher());
    fetcher->url_ = std::move(*url);
    fetcher->responseMarker_ = std::move(responseMarker);
    fetcher->family_ = family;
    fetcher->timeout_ = timeout;
    fetcher->setter_ = std::move(setter);
    fetcher->client_ = std::move(client);
    return fetcher;
}

KVXWANIPFetcher::~KVXWANIPFetcher() = default;  // the task aborts the request

void KVXWANIPFetcher::fetchResponse() {
    if (started_) return;
    started_ = true;
    KVXHTTPRequest request;
    request.url = url_;
    request.timeout = timeout_;
    request.maximumBodySize = kMaximumAnswerSize;
    // The task belongs to this fetcher: once the fetcher is gone the request
    // is aborted and the completion never runs, so `this` is alive in it.
    task_ = client_->get(request, [this](const KVXHTTPResponse& response) { handleResponse(response); });
}

void KVXWANIPFetcher::handleResponse(const KVXHTTPResponse& response) {
    std::optional<std::string> address;
    if (response.error != KVXHTTPError::none) {
        logFailure(response.errorDescription.empty() ? KVXHTTPClient::describe(response.error)
                                                     : response.errorDescription);
    } else if (!response.succeeded()) {
        logFailure("the reflector answered with status " + std::to_string(response.status));
    } else {
        address = extractAddress(response.body, responseMarker_, family_);
        if (!address) KVXLog::writeLimited("WANIPFetcher", "Received invalid response from IP reflector service.\n");
    }
    // The setter may destroy this fetcher: it runs from a local copy, and
    // nothing of the fetcher is touched after it.
    PayloadSetter setter = std::move(setter_);
    setter(std::move(address));
}

std::optional<std::string> KVXWANIPFetcher::urlForReflector(std::string_view hostOrURL) {
    if (KVXHTTPClient::isHTTPURL(hostOrURL)) return std::string(hostOrURL);
    if (isBareHost(hostOrURL)) return "http://" + std::string(hostOrURL) + "/";
    return std::nullopt;
}

std::string_view KVXWANIPFetcher::acceptedCharacters(KVXWANAddressFamily family) {
    // IPv6 texts may end in a dotted IPv4 part ("::ffff:203.0.113.7").
    return family == KVXWANAddressFamily::IPv4 ? "0123456789." : "0123456789abcdefABCDEF:.";
}

std::optional<std::string> KVXWANIPFetcher::extractAddress(std::string_view body, std::string_view marker,
                                                           KVXWANAddressFamily family) {
    bool incomplete = false;
    if (body.empty() || validUTF8Prefix(body, incomplete) != body.size()) return std::nullopt;
    std::size_t start = 0;
    if (!marker.empty()) {
        const std::size_t found = body.find(marker);
        if (found == std::string_view::npos) return std::nullopt;
        start = found + marker.size();
    }
    if (start >= body.size()) return std::nullopt;
    // The run must not be empty and must be followed by something (a line
    // break, a tag): an answer cut off after the address is not trusted.
    // The whole run must read as an address: a prefix that happens to parse
    // ("::ffff:203" of "::ffff:203.0.113.7") is another address.
    const auto runAt = [&](KVXWANAddressFamily characters) -> std::optional<std::string> {
        const std::size_t end = body.find_first_not_of(acceptedCharacters(characters), start);
        if (end == start || end == std::string_view::npos) return std::nullopt;
        return std::string(body.substr(start, end - start));
    };
    if (const auto run = runAt(family))
        if (auto address = addressText(*run, family)) return address;
    if (family != KVXWANAddressFamily::IPv4) return std::nullopt;
    // A dual-stack reflector answers an IPv4 lookup in the mapped form.
    const auto run = runAt(KVXWANAddressFamily::IPv6);
    auto mapped = run ? addressText(*run, KVXWANAddressFamily::IPv6) : std::nullopt;
    if (!mapped || mapped->find(':') != std::string::npos) return std::nullopt;
    return mapped;
}

}  // namespace vantrel
