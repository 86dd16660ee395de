/*
 * Checks URLs with a quick test of their text and gives a fixed description for each error code.
 */
#include "foundation/KVXHTTPClient.h"

#include <cctype>

namespace vantrel {

namespace {
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The prefix must be given in lower case; only the text's letters are folded.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}
}  // namespace

bool KVXHTTPClient::isHTTPURL(std::string_view url) {
    std::string_view rest;
    if (startsWithIgnoringCase(url, "http://"))
        rest = url.substr(7);
    else if (startsWithIgnoringCase(url, "https://"))
        rest = url.substr(8);
    else
        return false;
    // The whole URL is scanned, so any space, control byte or DEL anywhere rejects it.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    const std::size_t hostEnd = rest.find_first_of("/?#");
    return hostEnd != 0 && !rest.empty();
}

std::string KVXHTTPClient::describe(KVXHTTPError error) {
    switch (error) {
        case KVXHTTPError::none:
            return "no error";
        case KVXHTTPError::invalidURL:
            return "not an http or https URL";
        case KVXHTTPError::network:
            return "network error";
        case KVXHTTPError::timedOut:
            return "the request timed out";
        case KVXHTTPError::tooLarge:
            return "the answer is too large";
        case KVXHTTPError::redirectLoop:
            return "too many redirects";
        case KVXHTTPError::insecureRedirect:
            return "redirect from https to http refused";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown error";
}

}  // namespace vantrel
