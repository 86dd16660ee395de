#pragma once

// The identifier of this machine, used to name current-host settings files.

#include <string>
#include <string_view>

namespace vantrel {

class LinuxMachineIdentity {
public:
    // Reads below ROOT (default "/").
    explicit LinuxMachineIdentity(std::string root = "/");

    // ROOT/etc/machine-id, else ROOT/var/lib/dbus/machine-id, else the host
    // name. Empty when none of them gives a usable identifier.
    std::string read() const;

    // The identifier in a machine-id text: 32 hexadecimal digits, optionally
    // followed by a line feed. Anything else (including "uninitialized",
    // which the file holds early in the first boot) gives an empty text.
    static std::string parse(std::string_view text);

    // The host name when it is usable as part of a file name (letters,
    // digits, '-', '_', '.', not "." or ".."); empty otherwise.
    static std::string hostName();

private:
    std::string root_;
};

}  // namespace vantrel
