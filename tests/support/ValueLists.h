#pragma once

// Lists of texts as property-list arrays and back, for settings and resources
// written and read by tests.

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel::test {

inline KVXArray strings(std::initializer_list<const char*> texts) {
    KVXArray out;
    for (const char* t : texts) out.emplace_back(t);
    return out;
}

// The texts of an array (elements that are no text read as empty); empty for none.
inline std::vector<std::string> texts(const KVXValue* array) {
    std::vector<std::string> out;
    if (array)
        for (const KVXValue& v : array->arrayValue()) out.push_back(v.stringValue());
    return out;
}

}  // namespace vantrel::test
