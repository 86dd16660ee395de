/*
 * Checks a base address by parsing the scheme, authority, host and port by hand, then adds a
 * percent-encoded product segment to it. forProductIdentifier calls validatedBaseURL, which uses
 * equalsIgnoringCase for the scheme and isLoopbackHost to decide whether plain http is allowed.
 * Every rejection along the way gives nullopt.
 */
#include "foundation/KVXUpdateRepositoryAddress.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vantrel {

namespace {

// The cast stops bytes above 0x7F from reaching tolower as negative values.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Empty text does not count as digits, so an empty port or address part is rejected.
bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool KVXUpdateRepositoryAddress::equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool KVXUpdateRepositoryAddress::isLoopbackHost(std::string_view host) {
    // The bracketed IPv6 form is compared exactly, so only the short "[::1]" passes.
    if (equalsIgnoringCase(host, "localhost") || host == "[::1]") return true;
    int parts = 0;
    std::string_view rest = host;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        // The size check comes first, so atoi only sees three digits and "0127" is rejected.
        if (!isDigits(part) || part.size() > 3 || std::atoi(std::string(part).c_str()) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return parts == 4;
}

std::optional<std::string> KVXUpdateRepositoryAddress::validatedBaseURL(std::string_view base) {
    // Spaces, control bytes, non-ASCII bytes, query and fragment marks and backslashes are
    // rejected before parsing, so the later steps never meet them.
    for (unsigned char c : base)
        if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '\\') return std::nullopt;
    bool secure = false;
    std::string_view rest;
    if (base.size() > 8 && equalsIgnoringCase(base.substr(0, 8), "https://")) {
        secure = true;
        rest = base.substr(8);
    } else if (base.size() > 7 && equalsIgnoringCase(base.substr(0, 7), "http://")) {
        rest = base.substr(7);
    } else {
        return std::nullopt;
    }
    // The authority runs up to the first "/", or to the end when there is none.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host allows a port only when ":" follows "]" directly.
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    // A port must be 1 to 5 digits.
    if (host.empty() || host == "[]" || (!port.empty() && (!isDigits(port) || port.size() > 5))) return std::nullopt;
    if (!secure && !isLoopbackHost(host)) return std::nullopt;
    std::string result(base);
    while (result.back() == '/') result.pop_back();
    return result;
}

std::string KVXUpdateRepositoryAddress::percentEncodedSegment(std::string_view name) {
    // Any byte outside the unreserved set becomes "%" and two uppercase hex digits, so "a b/c"
    // gives "a%20b%2Fc".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::optional<std::string> KVXUpdateRepositoryAddress::forProductIdentifier(std::string_view name,
                                                                            std::string_view base) {
    // An empty name is rejected before the base is even looked at.
    if (name.empty()) return std::nullopt;
    auto validated = validatedBaseURL(base);
    if (!validated) return std::nullopt;
    return *validated + "/ProductRepository/" + percentEncodedSegment(name) + ".plist";
}

}  // namespace vantrel
