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
    return family == KVXWANAddressFamily::IPv4 ? "0123456789." : "0123456789abcdefABCDEF:";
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
    const std::size_t end = body.find_first_not_of(acceptedCharacters(family), start);
    // The run must not be empty and must be followed by something (a line
    // break, a tag): an answer cut off after the address is not trusted.
    if (end == start || end == std::string_view::npos) return std::nullopt;
    std::string address(body.substr(start, end - start));
    unsigned char parsed[sizeof(struct in6_addr)];
    const int af = family == KVXWANAddressFamily::IPv4 ? AF_INET : AF_INET6;
    if (inet_pton(af, address.c_str(), parsed) != 1) return std::nullopt;
    return address;
}

}  // namespace vantrel
