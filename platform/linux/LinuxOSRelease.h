#pragma once

// The operating system's name, version and build from os-release.

#include <string>
#include <string_view>

#include "foundation/KVXOSReleaseSource.h"

namespace vantrel {

class LinuxOSRelease : public KVXOSReleaseSource {
public:
    // Reads ROOT/etc/os-release, falling back to ROOT/usr/lib/os-release.
    explicit LinuxOSRelease(std::string root = "/");
    std::optional<KVXOSReleaseFields> read() override;

    // NAME, VERSION_ID and BUILD_ID (or VERSION_CODENAME) of an os-release text.
    static KVXOSReleaseFields parse(std::string_view text);

private:
    std::string root_;
};

}  // namespace vantrel
