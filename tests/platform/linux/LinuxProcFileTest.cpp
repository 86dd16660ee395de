/*
 * Checks that LinuxProcFile reads a file's whole text, even past its starting buffer, and gives
 * nullopt for a missing path, a folder or text over its limit. It also checks that
 * linuxPathUnderRoot joins a root and an absolute or relative path with exactly one slash.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxProcFile.h"
#include "tests/support/TempDir.h"

using namespace vantrel;

TEST(LinuxProcFile, ReadsWholeTextGrowingTheBufferWhenNeeded) {
    test::TempDir dir;
    const std::string text(10000, 'x');
    LinuxProcFile file(dir.write("big", text), 64, 1 << 20);
    auto read = file.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
    // The same object rereads the file on each call: 10000 bytes, then 5, then an empty file that
    // still reads as an empty string rather than nullopt.
    dir.write("big", "short");
    EXPECT_EQ(file.read(), "short");
    dir.write("big", "");
    EXPECT_EQ(file.read(), "");
}

TEST(LinuxProcFile, MissingOrOversizedFilesGiveNothing) {
    test::TempDir dir;
    EXPECT_EQ(LinuxProcFile(dir.path() + "/missing").read(), std::nullopt);
    EXPECT_EQ(LinuxProcFile(dir.path()).read(), std::nullopt);  // a folder
    // With a 64-byte start and a 128-byte limit, 128 bytes still read whole, while 129 give
    // nothing.
    LinuxProcFile limited(dir.write("exact", std::string(128, 'y')), 64, 128);
    ASSERT_TRUE(limited.read());
    EXPECT_EQ(limited.read()->size(), 128u);
    dir.write("exact", std::string(129, 'y'));
    EXPECT_EQ(limited.read(), std::nullopt);
}

TEST(LinuxProcFile, PathsUnderRoot) {
    EXPECT_EQ(linuxPathUnderRoot("/", "/proc/stat"), "/proc/stat");
    EXPECT_EQ(linuxPathUnderRoot("/tmp/root/", "/proc/stat"), "/tmp/root/proc/stat");
    EXPECT_EQ(linuxPathUnderRoot("/tmp/root", "proc/stat"), "/tmp/root/proc/stat");
}
