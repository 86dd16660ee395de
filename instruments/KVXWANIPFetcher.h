#pragma once

// One lookup of the machine's public address: a GET request to an address
// reflector (a web service that answers with the address the request came
// from), the address taken out of the answer and handed to a setter.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class KVXHTTPClient;
class KVXHTTPTask;
struct KVXHTTPResponse;

enum class KVXWANAddressFamily { IPv4, IPv6 };

class KVXWANIPFetcher {
public:
    // Receives the address text, or nullopt when the lookup failed.
    using PayloadSetter = std::function<void(std::optional<std::string> address)>;

    // Answers longer than this are aborted: an address fits in a few dozen
    // bytes, a reflector's page in a few hundred.
    static constexpr std::size_t kMaximumAnswerSize = 64 * 1024;

    // A fetcher for the reflector `hostOrURL` (a bare host "H" or "H:PORT"
    // means "http://H/"; an http or https URL is used as given). The address
    // starts right after the first `responseMarker` in the answer (at its
    // beginning when the marker is empty) and must be an address of `family`.
    // Nullptr when the reflector is neither a host nor an http(s) URL, the
    // timeout is not greater than 0, the setter is empty or there is no
    // client. Nothing is requested before fetchResponse().
    static std::unique_ptr<KVXWANIPFetcher> create(std::string_view hostOrURL, std::string responseMarker,
                                                   KVXWANAddressFamily family, double timeout, PayloadSetter setter,
                                                   std::shared_ptr<KVXHTTPClient> client);
    ~KVXWANIPFetcher();
    KVXWANIPFetcher(const KVXWANIPFetcher&) = delete;
    KVXWANIPFetcher& operator=(const KVXWANIPFetcher&) = delete;

    // Starts the request (once; later calls do nothing). The setter is called
    // on the run loop when the answer is in, unless the fetcher is destroyed
    // first, which aborts the request. The setter may destroy the fetcher.
    void fetchResponse();

    const std::string& url() const { return url_; }
    KVXWANAddressFamily family() const { return family_; }

    // The URL for a configured reflector: "http://H/" for a bare host H (with
    // an optional port, an IPv6 literal in brackets), an http or https URL as
    // given; nullopt for anything else.
    static std::optional<std::string> urlForReflector(std::string_view hostOrURL);

    // The characters an address of the family may consist of.
    static std::string_view acceptedCharacters(KVXWANAddressFamily family);

    // The address in an answer: UTF-8 text in which, after the first
    // occurrence of `marker` (or from the start when it is empty), a run of
    // accepted characters follows that is itself followed by some other
    // character and reads whole as an address of the family. An IPv4-mapped
    // IPv6 address ("::ffff:203.0.113.7") is given as its IPv4 address, for
    // either family. Nullopt otherwise.
    static std::optional<std::string> extractAddress(std::string_view body, std::string_view marker,
                                                     KVXWANAddressFamily family);

private:
    KVXWANIPFetcher() = default;
    void handleResponse(const KVXHTTPResponse& response);

    std::string url_;
    std::string responseMarker_;
    KVXWANAddressFamily family_ = KVXWANAddressFamily::IPv4;
    double timeout_ = 0;
    PayloadSetter setter_;
    std::shared_ptr<KVXHTTPClient> client_;
    std::unique_ptr<KVXHTTPTask> task_;
    bool started_ = false;
};

}  // namespace vantrel
