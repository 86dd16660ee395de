// A write to a real disk shows in the registry's statistics of that disk, as
// the disk item reads them: a loop device of the test's own, written around
// the page cache.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXIORegistryEntry.h"
#include "instruments/KVXPhysicalDisk.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "tests/support/LoopDevice.h"

using namespace vantrel;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// The written-bytes counter of the disk with this identification: the
// "Statistics" of its block-storage driver entry, read anew. None when no
// driver has the identification or the counter is missing. A loop device is
// a virtual disk, which the agent's list of physical disks leaves out, so the
// driver entry is found by its identification as the disk's would be.
std::optional<std::uint64_t> bytesWrittenByDisk(const std::string& identification) {
    const auto drivers = KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver");
    if (!drivers) return std::nullopt;
    for (const KVXIORegistryEntry& driver : *drivers) {
        if (KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(&driver) != identification) continue;
        const auto statistics = driver.valueWithName("Statistics");
        if (!statistics || !statistics->isDictionary()) return std::nullopt;
        const KVXValue* written = statistics->find(KVXDiskInstrument::kBytesWritten);
        if (!written || !written->isNumber()) return std::nullopt;
        return static_cast<std::uint64_t>(written->integerValue());
    }
    return std::nullopt;
}

// Writes `size` bytes at the start of a block device around the page cache
// (O_DIRECT, from a page-aligned buffer), then flushes it. The text of what
// failed; empty on success.
std::string writeDirectly(const std::string& device, std::uint64_t size) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) return "open " + device + ": " + std::strerror(errno);
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(4096, size)), &std::free);
    std::string failure;
    if (!buffer) {
        failure = "no aligned buffer";
    } else {
        std::memset(buffer.get(), 0x5a, size);
        std::uint64_t done = 0;
        while (done < size && failure.empty()) {
            const ssize_t n = ::write(fd, buffer.get() + done, size - done);
            if (n > 0)
                done += static_cast<std::uint64_t>(n);
            else if (n < 0 && errno != EINTR)
                failure = std::string("write: ") + std::strerror(errno);
            else if (n == 0)
                failure = "write: the device took nothing";
        }
        if (failure.empty() && ::fsync(fd) != 0) failure = std::string("fsync: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

}  // namespace

TEST(LinuxDiskWriteStatistics, AFourMebibyteDirectWriteAddsFourMebibytesWritten) {
    test::LoopDevice loopDevice(16 * kMiB);
    if (!loopDevice.attach())
        GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN, /dev/loop-control and losetup)";
    const KVXSources previous = KVXSources::current();
    KVXSources::install(linuxInstrumentSources());
    KVXIORegistry::current()->rescan(KVXIORegistry::kBlockKind);

    const std::string identification = "Disk Image (" + loopDevice.imagePath() + ")";
    const auto before = bytesWrittenByDisk(identification);
    ASSERT_TRUE(before.has_value()) << "no statistics for " << identification;
    const std::string failure = writeDirectly(loopDevice.devicePath(), 4 * kMiB);
    const auto after = bytesWrittenByDisk(identification);
    KVXSources::install(previous);
    ASSERT_EQ(failure, "");

    ASSERT_TRUE(after.has_value());
    ASSERT_GE(*after, *before);
    // The write itself, and nothing more than what a flush or the kernel's
    // own bookkeeping may add.
    EXPECT_GE(*after - *before, 4 * kMiB);
    EXPECT_LT(*after - *before, 4 * kMiB + 256 * 1024);
    EXPECT_TRUE(loopDevice.detach());
}
