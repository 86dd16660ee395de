#pragma once

// A loop device on a sparse image of its own, for tests on the real kernel:
// the image lives in a temporary folder; the device is detached and the
// folder removed at the end, whatever the test did in between.

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace vantrel::test {

class LoopDevice {
public:
    // Creates the sparse image (nothing attached yet).
    explicit LoopDevice(std::uint64_t imageSize);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // The image's canonical path, as the kernel reports the backing file.
    const std::string& imagePath() const { return imagePath_; }
    // Attaches the image to the first free loop device; false when this
    // process may not (needs CAP_SYS_ADMIN, /dev/loop-control and losetup).
    bool attach();
    // Detaches the device; false when nothing was attached or losetup failed.
    bool detach();
    // "/dev/loopN" while attached; empty otherwise.
    const std::string& devicePath() const { return devicePath_; }

private:
    TempDir folder_;
    std::string imagePath_;
    std::string devicePath_;
};

// The first line a shell command prints, without its line end; none when the
// command fails. Its error output is dropped.
std::optional<std::string> firstLineOfCommand(const std::string& command);

}  // namespace vantrel::test
