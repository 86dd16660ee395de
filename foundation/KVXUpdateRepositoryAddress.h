#pragma once

// The address of a product's update information: a repository base address
// + "/ProductRepository/" + the product's name as one percent-encoded path
// segment + ".plist". The base must be https, or plain http to a loopback
// host (a local test server), with a host, an optional port and path, and no
// user name, query or fragment.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class KVXUpdateRepositoryAddress {
public:
    // The address for the name under the base; nullopt for an empty name or
    // a base that is not acceptable.
    static std::optional<std::string> forProductIdentifier(std::string_view name, std::string_view base);

    // The base without its trailing "/" when it is acceptable; nullopt otherwise.
    static std::optional<std::string> validatedBaseURL(std::string_view base);
    // 127.0.0.0/8 in dotted decimal, ::1 in brackets, or "localhost".
    static bool isLoopbackHost(std::string_view host);
    // Every byte but the unreserved characters percent-encoded, so that the
    // name stays one path segment whatever it holds ("/" becomes %2F).
    static std::string percentEncodedSegment(std::string_view name);
    // Equal texts when ASCII letters are compared without case.
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
};

}  // namespace vantrel
