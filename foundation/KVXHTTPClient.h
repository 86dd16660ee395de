#pragma once

// Plain HTTP GET requests for the few small documents the programs fetch
// (public addresses, update information). A request carries its own overall
// deadline and a cap on the body size; its completion runs on the main run
// loop. Programs use the platform's client (KVXServices::httpClient); tests a
// fake that answers from the test.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

struct KVXHTTPRequest {
    // An http or https URL. A bare host name is not a URL here.
    std::string url = {};
    // Seconds from the start of the request to the last byte of the body,
    // redirects included; a server that trickles its answer cannot extend it.
    double timeout = 20.0;
    // The transfer is aborted as soon as the body (or its announced length)
    // exceeds this many bytes.
    std::size_t maximumBodySize = 256 * 1024;
    // Redirects followed before the request fails as a redirect loop. A
    // redirect from https to http is never followed.
    unsigned maximumRedirects = 10;
};

enum class KVXHTTPError {
    none,
    // The URL is not an http or https URL.
    invalidURL,
    // Connecting, resolving, reading or the TLS handshake failed.
    network,
    // The overall deadline passed.
    timedOut,
    // The body exceeded the size cap.
    tooLarge,
    // More redirects than allowed.
    redirectLoop,
    // A redirect from https to http.
    insecureRedirect,
};

struct KVXHTTPResponse {
    KVXHTTPError error = KVXHTTPError::none;
    // What went wrong, for a log line; empty without an error.
    std::string errorDescription = {};
    // The status of the last response (after redirects); 0 when none arrived.
    int status = 0;
    // The body of the last response; empty on an error.
    std::string body = {};

    // An answer arrived completely and its status is 2xx.
    bool succeeded() const { return error == KVXHTTPError::none && status >= 200 && status < 300; }
};

// One request in flight. Destroying it cancels the request.
class KVXHTTPTask {
public:
    virtual ~KVXHTTPTask() = default;
    // Stops the request; its completion is never called afterwards. Also
    // allowed from inside the completion and after it ran.
    virtual void cancel() = 0;
};

class KVXHTTPClient {
public:
    using Completion = std::function<void(const KVXHTTPResponse& response)>;
    virtual ~KVXHTTPClient() = default;

    // Starts a GET request without using or filling any cache. `completion`
    // runs exactly once on the main run loop, never inside this call, unless
    // the task is cancelled (or destroyed) first; the completion may destroy
    // the task. An invalid URL completes with KVXHTTPError::invalidURL.
    virtual std::unique_ptr<KVXHTTPTask> get(const KVXHTTPRequest& request, Completion completion) = 0;

    // Whether `url` starts with "http://" or "https://" (letters of the scheme
    // in any case) and names a host.
    static bool isHTTPURL(std::string_view url);

    // A text for the error, for log lines.
    static std::string describe(KVXHTTPError error);
};

}  // namespace vantrel
