/*
 * Checks atomic file writes and symbolic link resolution on real files in a temporary folder.
 * writeFileAtomically takes a path, contents and a label that starts its log lines. Results are
 * checked through the file system, a log capture, and the absence of the path's .tmp sibling after
 * each write. resolveSymbolicLinks is checked against absolute, relative, chained, dangling and
 * looping links.
 */
#include "foundation/KVXFileUtilities.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;
namespace fs = std::filesystem;

// Missing parent folders are created with owner-only access and the file with owner read and
// write. A successful write logs nothing. The streamed front() runs only when the check fails, so
// an empty log is never indexed.
TEST(KVXFileUtilitiesAtomicWrite, WritesIntoNewFoldersReadableByTheUserOnly) {
    test::TempDir dir;
    const std::string path = dir.path() + "/a/b/report.txt";
    KVXLogCapture log;
    ASSERT_TRUE(KVXFileUtilities::writeFileAtomically(path, "first", "Test"));
    EXPECT_EQ(test::fileContents(path), "first");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& folder : {dir.path() + "/a", dir.path() + "/a/b"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// The hard link keeps "first", so the new contents replace the file rather than rewriting it. A
// stale report.txt.tmp is overwritten and gone afterwards.
TEST(KVXFileUtilitiesAtomicWrite, ReplacesTheFileAndATemporaryFileAWriterLeftBehind) {
    test::TempDir dir;
    const std::string path = dir.write("report.txt", "first");
    // A second name for the old file: a file rewritten in place would change under it too.
    fs::create_hard_link(path, dir.path() + "/old");
    dir.write("report.txt.tmp", "half of a write that never ended");
    ASSERT_TRUE(KVXFileUtilities::writeFileAtomically(path, "second", "Test"));
    EXPECT_EQ(test::fileContents(path), "second");
    EXPECT_EQ(test::fileContents(dir.path() + "/old"), "first");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Each failure returns false, logs one line with the label, the path and the system error text,
// and leaves no .tmp file. The folder's contents and the blocking file survive.
TEST(KVXFileUtilitiesAtomicWrite, FailureLeavesEverythingAsItWasAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::string path;
        std::string expectedLine;
    };
    test::TempDir dir;
    // A folder where the file should go cannot be replaced by it.
    const std::string folderPath = dir.path() + "/folder";
    dir.write("folder/inside", "kept");
    // A file where a folder should be cannot hold the new file.
    const std::string blocker = dir.write("plain", "kept");
    // A replace failure ends with "the file is unchanged". A folder failure names the blocking
    // path, not the file path.
    const Case cases[] = {
        {"the target is a folder", folderPath,
         fmt::format("Test: cannot replace '{}' (Is a directory); the file is unchanged.\n", folderPath)},
        {"a file stands where a folder should be", blocker + "/report.txt",
         fmt::format("Test: cannot create folder '{}' (Not a directory).\n", blocker)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVXLogCapture log;
        EXPECT_FALSE(KVXFileUtilities::writeFileAtomically(c.path, "new", "Test"));
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.expectedLine});
        EXPECT_FALSE(fs::exists(c.path + ".tmp"));
    }
    EXPECT_EQ(test::fileContents(folderPath + "/inside"), "kept");
    EXPECT_EQ(test::fileContents(blocker), "kept");
}

// Relative targets are joined to the link's folder without normalizing, so ".." stays in the
// result. A dangling link still yields its target, and a path that is no link or does not exist
// comes back unchanged.
TEST(KVXFileUtilitiesLinks, ResolvesChainsOfLinksToTheirLastTarget) {
    test::TempDir dir;
    const std::string d = dir.path();
    dir.write("dotfiles/real.plist", "settings");
    fs::create_directories(d + "/config");
    fs::create_symlink(d + "/dotfiles/real.plist", d + "/config/absolute");
    fs::create_symlink("../dotfiles/real.plist", d + "/config/relative");
    fs::create_symlink("relative", d + "/config/chain");
    fs::create_symlink("../dotfiles/not-yet.plist", d + "/config/dangling");
    // Two links pointing at each other form the loop for the last check.
    fs::create_symlink("loop-b", d + "/config/loop-a");
    fs::create_symlink("loop-a", d + "/config/loop-b");
    const std::pair<std::string, std::string> cases[] = {
        {d + "/config/absolute", d + "/dotfiles/real.plist"},
        {d + "/config/relative", d + "/config/../dotfiles/real.plist"},
        {d + "/config/chain", d + "/config/../dotfiles/real.plist"},
        {d + "/config/dangling", d + "/config/../dotfiles/not-yet.plist"},  // where the file will be made
        {d + "/dotfiles/real.plist", d + "/dotfiles/real.plist"},           // no link
        {d + "/config/missing", d + "/config/missing"},
    };
    for (const auto& [path, resolved] : cases)
        EXPECT_EQ(KVXFileUtilities::resolveSymbolicLinks(path), resolved) << path;
    // A loop ends somewhere in the loop instead of running for ever.
    const std::string inLoop = KVXFileUtilities::resolveSymbolicLinks(d + "/config/loop-a");
    EXPECT_TRUE(inLoop == d + "/config/loop-a" || inLoop == d + "/config/loop-b") << inLoop;
}
