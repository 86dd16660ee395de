/*
 * Checks BoundedFile::read: it returns at most the limit's bytes from the start of a file, reads
 * procfs files that report no size, and returns nothing for anything but a regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/genmon/BoundedFile.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

TEST(BoundedFile, ReadsUpToTheLimit) {
    vantrel::test::TempDir folder;
    std::string large;
    // Varied content, so a read from the wrong offset or of the wrong length differs from the
    // expected prefix.
    for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i) + '\n';
    const struct {
        std::size_t size;
        std::size_t limit;
    } cases[] = {{0, 100},     {1, 100},      {99, 100},       {100, 100},      {101, 100},
                 {5000, 4096}, {5000, 70000}, {300000, 65537}, {300000, 262144}};
    for (const auto& c : cases) {
        const std::string path = folder.write("file", large.substr(0, c.size));
        EXPECT_EQ(BoundedFile::read(path, c.limit), large.substr(0, std::min(c.size, c.limit)))
            << c.size << " bytes, " << c.limit << " at most";
    }
}

TEST(BoundedFile, ReadsKernelFilesThatGiveNoSize) {
    // Files under /proc report a size of zero, so the reader must read to end of file; a plain
    // stream read of the same file is the reference.
    std::ifstream stream("/proc/self/status");
    const std::string whole{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    ASSERT_GT(whole.size(), 100u);
    const auto read = BoundedFile::read("/proc/self/status", 1 << 20);
    ASSERT_TRUE(read);
    // The figures change from one reading to the next; the names stay.
    EXPECT_EQ(read->substr(0, read->find('\n')), whole.substr(0, whole.find('\n')));
    EXPECT_EQ(std::count(read->begin(), read->end(), '\n'), std::count(whole.begin(), whole.end(), '\n'));
}

TEST(BoundedFile, ReadsNothingButARegularFile) {
    vantrel::test::TempDir folder;
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing path, a directory, a FIFO and a character device all give no result; opening the
    // FIFO for reading with no writer would block.
    for (const std::string& path : {folder.path() + "/missing", folder.path(), fifo, std::string("/dev/null")})
        EXPECT_FALSE(BoundedFile::read(path, 100)) << path;
}
