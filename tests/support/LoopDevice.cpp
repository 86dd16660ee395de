/*
 * Drives losetup through a shell pipe. The constructor makes a sparse image inside an owned
 * TempDir, attach asks losetup for a free device and remembers its path, and detach releases it;
 * the destructor also calls detach.
 */
#include "tests/support/LoopDevice.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vantrel::test {

std::optional<std::string> firstLineOfCommand(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // A nonzero exit status throws away whatever was read, so a failed command gives no value
    // rather than a partial line.
    if (::pclose(pipe) != 0) return std::nullopt;
    std::string out = read ? line : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

LoopDevice::LoopDevice(std::uint64_t imageSize) {
    imagePath_ = std::filesystem::canonical(folder_.path()).string() + "/loop.img";
    { std::ofstream(imagePath_).flush(); }
    std::filesystem::resize_file(imagePath_, imageSize);
}

LoopDevice::~LoopDevice() { (void)detach(); }

bool LoopDevice::attach() {
    // Attaching a second time keeps the first device and reports success.
    if (!devicePath_.empty()) return true;
    const auto device = firstLineOfCommand("losetup --find --show '" + imagePath_ + "'");
    if (!device || device->empty()) return false;
    devicePath_ = *device;
    return true;
}

bool LoopDevice::detach() {
    if (devicePath_.empty()) return false;
    const bool detached = firstLineOfCommand("losetup --detach " + devicePath_).has_value();
    devicePath_.clear();
    return detached;
}

}  // namespace vantrel::test
