#pragma once

// The machine's model and board from the firmware tables the kernel exports:
// DMI (/sys/class/dmi/id) on PCs, the device tree (/proc/device-tree) on
// boards without DMI. Serial numbers are never read.

#include <string>
#include <string_view>

#include "foundation/KVXMachineDescriptionSource.h"

namespace vantrel {

class LinuxMachineDescription : public KVXMachineDescriptionSource {
public:
    // Reads below ROOT (default "/").
    explicit LinuxMachineDescription(std::string root = "/");

    // Model code: DMI product_name, else the device-tree model, else empty.
    // Board type: DMI board_name, else empty. No controller version and no
    // pre-release programme.
    KVXMachineDescription read() override;

    // The value in the text of one firmware attribute: the first line, without
    // the NUL bytes the device tree ends its strings with and without blanks at
    // either end, cut to 256 bytes on a character boundary; control characters
    // and bytes that are not UTF-8 become '?'.
    static std::string parseAttribute(std::string_view text);

private:
    std::string attribute(const char* relativePath) const;

    std::string root_;
};

}  // namespace vantrel
