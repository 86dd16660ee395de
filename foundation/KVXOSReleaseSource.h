#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The operating system's product name, version text and build code.
struct KVXOSReleaseFields {
    std::string productName;
    std::string version;
    std::string build;
};

// Where the version information is kept (/etc/os-release on Linux).
class KVXOSReleaseSource {
public:
    virtual ~KVXOSReleaseSource() = default;
    // nullopt when the information cannot be read or is empty.
    virtual std::optional<KVXOSReleaseFields> read() = 0;
};

}  // namespace vantrel
