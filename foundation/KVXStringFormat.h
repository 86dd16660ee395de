#pragma once

// Fills the object placeholders of a localized format text ("Version %@")
// with texts, in order. "%%" gives "%". Placeholders without a text stay
// empty; texts without a placeholder are dropped.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantrel {

class KVXStringFormat {
public:
    static std::string format(std::string_view format, std::initializer_list<std::string_view> arguments);
};

}  // namespace vantrel
