#pragma once

// Fills the placeholders of a localized format text ("Version %@", "HD
// %llu: %@") with texts, in order: object and character placeholders (@, C)
// and whole-number ones (d, i, u with the length l, ll or z), each given as
// its text. "%%" gives
// "%". Placeholders without a text stay empty; texts without a placeholder
// are dropped.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantrel {

class KVXStringFormat {
public:
    static std::string format(std::string_view format, std::initializer_list<std::string_view> arguments);
};

}  // namespace vantrel
