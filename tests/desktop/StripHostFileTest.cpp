/*
 * Tests StripHostFile, which marks a running host by an empty kind.pid file in a hosts folder
 * under the runtime folder. vantrelFolder derives that folder from the runtime directory's value,
 * and isKind accepts only short lower-case letter words. create and remove make and drop the file,
 * with both folders kept private. removeThoseOfEndedProcesses deletes one kind's files whose
 * process has ended.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/genmon/StripHostFile.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

namespace {

// A process identifier no process has now: a child's, once it has ended.
pid_t endedProcess() {
    // Forking and reaping a child yields a process number that belongs to no running process once
    // waited for, unless the system reuses it.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

unsigned permissions(const std::string& path) {
    struct stat status {};
    // Keeps only the permission bits (07777), so the result compares directly with 0700. A failed
    // stat gives 0.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Sets the file creation mask for its lifetime.
class Umask {
public:
    // umask returns the previous mask, which the destructor restores. Copying is deleted so the
    // restore happens exactly once.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

}  // namespace

TEST(StripHostFile, TheRuntimeFolderComesFromAnAbsoluteRuntimeDirectory) {
    // Unset, empty, relative and tilde values give no folder. Trailing slashes are dropped before
    // "/vantrel" is appended, so "/" gives "/vantrel".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"run/user/1000", std::nullopt},
        {"~/run", std::nullopt},
        {"/run/user/1000", "/run/user/1000/vantrel"},
        {"/run/user/1000//", "/run/user/1000/vantrel"},
        {"/", "/vantrel"},
    };
    for (const auto& [directory, folder] : cases)
        EXPECT_EQ(StripHostFile::vantrelFolder(directory), folder) << (directory ? directory : "(unset)");
}

TEST(StripHostFile, KindsAreLettersOnly) {
    for (const char* kind : {"genmon", "plasma", "gnome", "x"}) EXPECT_TRUE(StripHostFile::isKind(kind)) << kind;
    // The agent counts lower-case kinds only.
    for (const char* kind : {"", "Plasma", "GNOME", "plasma5", "gen mon", "../x", "a.b", "gnome\n", "caf\xC3\xA9"})
        EXPECT_FALSE(StripHostFile::isKind(kind)) << kind;
    // A 33-letter kind is rejected. The constructor likewise throws for a kind with dots and
    // slashes, or for process 0.
    EXPECT_FALSE(StripHostFile::isKind(std::string(33, 'k')));
    EXPECT_THROW(StripHostFile("/tmp/v", "../evil", 10), std::logic_error);
    EXPECT_THROW(StripHostFile("/tmp/v", "genmon", 0), std::logic_error);
    EXPECT_EQ(StripHostFile("/run/v", "genmon", 1234).path(), "/run/v/hosts/genmon.1234");
}

TEST(StripHostFile, CreatesItsFoldersPrivateAndComesAndGoes) {
    vantrel::test::TempDir runtime;
    const std::string folder = runtime.path() + "/vantrel";
    const StripHostFile file(folder, "genmon", 4321);
    EXPECT_FALSE(file.exists());
    {
        const Umask open(0);  // even a mask that takes nothing away gives private folders
        ASSERT_TRUE(file.create());
    }
    EXPECT_TRUE(file.exists());
    // Both folders come out 0700 even though the mask was 0, so the mode is not left to the umask.
    EXPECT_EQ(permissions(folder), 0700u);
    EXPECT_EQ(permissions(folder + "/hosts"), 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/hosts/genmon.4321"));
    EXPECT_EQ(std::filesystem::file_size(folder + "/hosts/genmon.4321"), 0u);

    // A second host beside it in the folders there already.
    const StripHostFile other(folder, "plasma", 99);
    ASSERT_TRUE(other.create());
    // Creating over an existing file still succeeds, and removing an absent file also reports
    // success, so both calls can be repeated.
    EXPECT_TRUE(file.create());
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.remove());
    EXPECT_TRUE(other.exists());
}

TEST(StripHostFile, CreateFailsWhereNoFolderCanBe) {
    vantrel::test::TempDir runtime;
    runtime.write("file", "");
    // One folder has a missing parent and the other path is a regular file. create fails for both
    // and leaves no file.
    for (const std::string& folder : {runtime.path() + "/missing/vantrel", runtime.path() + "/file"}) {
        const StripHostFile file(folder, "genmon", 77);
        EXPECT_FALSE(file.create()) << folder;
        EXPECT_FALSE(file.exists()) << folder;
    }
    // A runtime folder the user cannot write to.
    const std::string locked = runtime.path() + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // (The superuser writes anywhere: for it the folder is not locked.)
    if (::access(locked.c_str(), W_OK) != 0) {
        // Only checked when the folder really refuses writes, because the superuser can write to
        // it anyway.
        EXPECT_FALSE(StripHostFile(locked + "/vantrel", "genmon", 77).create());
    }
}

TEST(StripHostFile, FilesOfEndedProcessesOfTheKindAreRemoved) {
    vantrel::test::TempDir runtime;
    const std::string folder = runtime.path() + "/vantrel";
    const pid_t ended = endedProcess();
    const pid_t living = ::getpid();
    const std::string endedName = std::to_string(ended), livingName = std::to_string(living);
    // Only the first name has this kind and the number of an ended process. The others differ in
    // kind, in the number's form or in having a living process, and must stay.
    const std::pair<std::string, bool> files[] = {
        // name, whether it stays
        {"genmon." + endedName, false},
        {"genmon." + livingName, true},
        {"plasma." + endedName, true},        // another kind's: its host's business
        {"genmonx." + endedName, true},       // another kind
        {"genmon." + endedName + "x", true},  // not a process number
        {"genmon.", true},
        {"genmon.-" + endedName, true},
        {"genmon", true},
    };
    for (const auto& [name, stays] : files) runtime.write("vantrel/hosts/" + name, "");
    StripHostFile::removeThoseOfEndedProcesses(folder + "/hosts", "genmon");
    for (const auto& [name, stays] : files)
        EXPECT_EQ(std::filesystem::exists(folder + "/hosts/" + name), stays) << name;

    // A hosts folder that does not exist is accepted without an error.
    StripHostFile::removeThoseOfEndedProcesses(runtime.path() + "/nothing-here", "genmon");
}
