#pragma once

// Finds programs by name in the folders of PATH.

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class KVXProgramLocator {
public:
    // The first executable file of that name in `searchPath` (PATH when
    // empty); empty when there is none. Names holding '/' are refused.
    static std::string findProgram(std::string_view name, std::string_view searchPath = {});
    // The first of the names that is found.
    static std::string findFirstProgram(const std::vector<std::string>& names, std::string_view searchPath = {});
};

}  // namespace vantrel
