#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// What the diagnostics report says about the machine. Empty texts are values
// the machine does not give; serial numbers are never part of it.
struct KVXMachineDescription {
    std::string modelCode;
    std::string boardType;
    std::string controllerVersion;
    // The pre-release programme the system takes part in; none on a public release.
    std::optional<std::int64_t> seedProgram;
};

// Where the description comes from (firmware tables on Linux).
class KVXMachineDescriptionSource {
public:
    virtual ~KVXMachineDescriptionSource() = default;
    virtual KVXMachineDescription read() = 0;
};

}  // namespace vantrel
