#include "foundation/KVXStringFormat.h"

namespace vantrel {

namespace {

// The length of the placeholder at the start of TEXT (just after its "%"),
// 0 when none starts there.
std::size_t placeholderLength(std::string_view text) {
    // Objects and characters ("%C", a UTF-16 unit) are given as texts.
    if (text.starts_with('@') || text.starts_with('C')) return 1;
    std::size_t length = 0;
    if (text.starts_with("ll"))
        length = 2;
    else if (text.starts_with('l') || text.starts_with('z'))
        length = 1;
    if (length < text.size() && (text[length] == 'd' || text[length] == 'i' || text[length] == 'u')) return length + 1;
    return 0;
}

}  // namespace

std::string KVXStringFormat::format(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string out;
    out.reserve(format.size());
    const auto* next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (const std::size_t length = placeholderLength(format.substr(i + 1))) {
                if (next != arguments.end()) out += *next++;
                i += length;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace vantrel
