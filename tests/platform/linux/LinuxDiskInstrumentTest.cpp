// The disk instrument over the sysfs registry of a captured machine: the
// kernel's sector counts become bytes, and a stat file that goes away reads 0.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/KVXLog.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
// sda's stat file inside the copied fixture, reached through its PCI device path.
const char* const kSdaStat = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/stat";
}  // namespace

TEST(LinuxDiskInstrument, SectorsBecomeBytesAndAMissingStatFileReadsZero) {
    test::TestServices services;
    test::TempDir root;
    // The copy keeps symlinks as links and lets the test rewrite and delete the stat file without
    // touching the fixture itself.
    std::filesystem::copy(test::fixturePath("sys-machine"), root.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    KVXSources sources;
    sources.ioRegistry = std::make_shared<LinuxIORegistrySource>(root.path());
    KVXSources::install(sources);

    auto disk = KVXDiskInstrument::instrumentForDiskIdentification("Samsung SSD 860 (S3Z9NB0K1234)");
    ASSERT_TRUE(disk);
    // 2000 sectors × 512 = 1,024,000 bytes read so far.
    EXPECT_EQ(disk->accumulatedReadBytes(), 2000u * 512);
    EXPECT_EQ(disk->accumulatedWriteOperations(), 400u);

    // Reads: 1000 -> 1003 operations, 2000 -> 2008 sectors.
    std::ofstream(root.path() + "/" + kSdaStat, std::ios::binary) << "1003 0 2008 0 400 0 8000 0 0 0 0\n";
    disk->collectNewSample();
    // 8 new sectors × 512 = 4096 bytes. The writes stay at 400 operations and 8000 sectors, so 0
    // bytes are written.
    EXPECT_EQ(disk->currentReadBytes(), 4096u);
    EXPECT_EQ(disk->currentReadOperations(), 3u);
    EXPECT_EQ(disk->currentWrittenBytes(), 0u);

    KVXLogCapture log;
    std::filesystem::remove(root.path() + "/" + kSdaStat);
    disk->collectNewSample();
    // With the file gone, both the accumulated and the current figures read 0, not the last
    // values.
    EXPECT_EQ(disk->accumulatedReadBytes(), 0u);
    EXPECT_EQ(disk->currentReadBytes(), 0u);
    EXPECT_EQ(disk->currentWriteOperations(), 0u);
    // Installs empty sources so no later test reads this temporary root.
    KVXSources::install({});
}
