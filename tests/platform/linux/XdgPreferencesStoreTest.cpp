/*
 * Tests for XdgPreferencesStore, which keeps each settings domain as an XML property list under a
 * configuration folder: one file per domain for the any-host scope, and one per domain and machine
 * identifier under ByHost for the current-host scope. Each fixture test builds stores on a fresh
 * temporary folder and watches their log lines through KVXLogCapture. Writes are checked for
 * merging with what is on disk, for concurrent processes and for processes killed in mid-write.
 * Damaged files are checked to be moved aside, and files that cannot be read to be left alone. The
 * last tests cover how the folder is chosen from the environment and how the machine identifier is
 * parsed and looked up.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "platform/linux/LinuxMachineIdentity.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// While it lives, this thread's permission checks apply to it even when it
// runs as root: the capabilities that override file permissions are taken
// out of its effective set (and put back afterwards).
class FilePermissionsEnforced {
public:
    // Reads the thread's capability sets, clears two bits in a copy of them and installs the copy.
    // If capget fails, nothing is changed and changed_ stays false. The tests then probe for
    // themselves whether permissions now apply, and skip if they do not.
    FilePermissionsEnforced() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both capability numbers are below 32, so they sit in the first of the two 32-bit words.
        // Only the effective set is cleared; the permitted set keeps them, which is what lets the
        // destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Records whether the reduced set took effect, so that the destructor restores only a set
        // this object changed.
        changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~FilePermissionsEnforced() {
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
    }
    // Copying is refused, so that the saved set is restored once, by the object that changed it.
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    // Kept for the destructor's capset. Its zero pid means the calling thread, so only this
    // thread's capabilities change.
    __user_cap_header_struct header_{};
    // Version 3 splits each 64-bit capability set over two structs, hence two entries.
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// Every fixture test uses this domain name; it passes the name checks in
// RefusesDomainNamesThatLeaveTheFolder.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";
// Has the 32-hex-digit form that LinuxMachineIdentity::parse accepts, and goes into current-host
// file names.
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";

// Writes with an explicit size, so embedded NUL bytes are kept, and truncates any existing file.
// It does not create folders, so callers make the folder first.
void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Calls value() directly: the dictionaries passed here are all serializable.
std::string xmlOf(const KVXDictionary& dictionary) { return KVXPropertyList::toXML(KVXValue(dictionary)).value(); }

// Runs the body in a child process that ends when the body returns.
pid_t forkChild(const std::function<void()>& body) {
    // In the parent this returns the child's pid, or -1 if fork failed, which callers catch with
    // ASSERT_GT. The child never returns from here.
    pid_t pid = ::fork();
    // The child ends with _exit, which skips atexit handlers and static destructors, so it neither
    // runs test-framework teardown nor flushes buffers it shares with the parent. A body may end
    // earlier with its own _exit code, which the parent reads from the status.
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A wait cut short by a signal is retried, so callers get the child's real status for
    // WIFEXITED and WIFSIGNALED.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Each test gets its own temporary folder, so no test sees files left by another.
class XdgPreferencesStoreTest : public ::testing::Test {
protected:
    // The configuration folder sits two levels below the temporary folder, so
    // every test also shows that missing folders are created.
    XdgPreferencesStore makeStore() const { return XdgPreferencesStore(root, kMachine); }
    // For example, temporary/config/vantrel/com.veltrax.demo.vantrel.plist.
    std::string anyHostFile() const { return root + "/" + kDomain + ".plist"; }
    // The machine identifier joins the domain in the file name, so each machine sharing a home
    // folder has its own current-host file.
    std::string currentHostFile() const { return root + "/ByHost/" + kDomain + "." + kMachine + ".plist"; }

    // Declared before root, because root's initializer reads temporary.path() and members are
    // built in declaration order.
    test::TempDir temporary;
    std::string root = temporary.path() + "/config/vantrel";
};

// One key per kind of value, plus boundary cases: both 64-bit integer limits, the smallest normal
// double, text needing XML escapes and holding non-ASCII bytes, data with zero and high bytes,
// empty containers, nesting, and a key with markup characters.
const KVXDictionary& everyValueType() {
    static const KVXDictionary values{
        {"BoolTrue", KVXValue(true)},
        {"BoolFalse", KVXValue(false)},
        {"Zero", KVXValue(0)},
        {"Negative", KVXValue(-592)},
        {"Smallest", KVXValue(static_cast<long long>(INT64_MIN))},
        {"Largest", KVXValue(static_cast<long long>(INT64_MAX))},
        {"Real", KVXValue(0.1)},
        {"TinyReal", KVXValue(2.2250738585072014e-308)},
        {"EmptyString", KVXValue("")},
        {"Text", KVXValue("<tag> & \"quotes\" ]]> \xc3\xa9\xe6\xbc\xa2\ttab\nline")},
        {"Data", KVXValue(KVXData{0x00, 0xff, 0x0a, 0x3c})},
        {"EmptyData", KVXValue(KVXData{})},
        // XML property lists keep dates to the second.
        {"Date", KVXValue(KVXDate{700000000.0})},
        {"EarlyDate", KVXValue(KVXDate{-86400.0})},
        {"EmptyArray", KVXValue(KVXArray{})},
        {"Array", KVXValue(KVXArray{1, "two", KVXArray{3.5, false}})},
        {"EmptyDictionary", KVXValue(KVXDictionary{})},
        {"Dictionary", KVXValue(KVXDictionary{{"Inner", KVXValue(KVXDictionary{{"List", KVXArray{"a"}}})}})},
        {"Key with <odd> & \"characters\"", KVXValue(1)},
    };
    // Built once, on the first call, and shared by every use in the test.
    return values;
}

TEST_F(XdgPreferencesStoreTest, RoundTripsEveryValueTypeThroughBothScopes) {
    // Captures for the whole test; the final check requires that nothing at all was logged.
    KVXLogCapture log;
    {
        // The writer lives in an inner scope and is gone before the reader is made, so the reader
        // can only see what reached the disk.
        auto writer = makeStore();
        for (auto scope : {KVXPreferencesScope::AnyHost, KVXPreferencesScope::CurrentHost}) {
            for (const auto& [key, value] : everyValueType())
                EXPECT_TRUE(writer.setValue(kDomain, scope, key, value)) << key;
        }
        // The scopes are separate domains.
        EXPECT_TRUE(writer.setValue(kDomain, KVXPreferencesScope::AnyHost, "Scope", KVXValue("any")));
        // The same key holds a different value in each scope, so each scope must have its own
        // file.
        EXPECT_TRUE(writer.setValue(kDomain, KVXPreferencesScope::CurrentHost, "Scope", KVXValue("current")));
    }
    // A second store reads what the first one left on disk.
    auto reader = makeStore();
    // Both expected dictionaries are the full value set plus the scope-specific "Scope" key.
    KVXDictionary expectedAny = everyValueType();
    expectedAny["Scope"] = KVXValue("any");
    KVXDictionary expectedCurrent = everyValueType();
    expectedCurrent["Scope"] = KVXValue("current");
    EXPECT_EQ(KVXValue(reader.copyDomain(kDomain, KVXPreferencesScope::AnyHost)), KVXValue(expectedAny));
    EXPECT_EQ(KVXValue(reader.copyDomain(kDomain, KVXPreferencesScope::CurrentHost)), KVXValue(expectedCurrent));

    EXPECT_EQ(reader.pathForDomain(kDomain, KVXPreferencesScope::AnyHost), anyHostFile());
    EXPECT_EQ(reader.pathForDomain(kDomain, KVXPreferencesScope::CurrentHost), currentHostFile());
    // Parsing the files directly shows they are plain property lists, not merely something the
    // store itself can read back.
    auto anyHost = KVXPropertyList::fromFile(anyHostFile());
    ASSERT_TRUE(anyHost);
    EXPECT_EQ(*anyHost, KVXValue(expectedAny));
    auto currentHost = KVXPropertyList::fromFile(currentHostFile());
    ASSERT_TRUE(currentHost);
    EXPECT_EQ(*currentHost, KVXValue(expectedCurrent));
    // Every folder the store created, including the intermediate config folder, must have mode
    // 0700 exactly. Masking with perms::all drops any special bits before the comparison.
    for (const auto& folder : {root, root + "/ByHost", temporary.path() + "/config"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    // The streamed message is only evaluated when the check fails, that is when lines is not
    // empty, so front() always has a line to return.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(XdgPreferencesStoreTest, NulloptAndNullRemoveKeys) {
    auto store = makeStore();
    const auto scope = KVXPreferencesScope::CurrentHost;
    // Removing from a domain that has no file yet succeeds and creates none.
    EXPECT_TRUE(store.setValue(kDomain, scope, "Missing", std::nullopt));
    // Removing a key from an absent file leaves nothing on disk.
    EXPECT_FALSE(fs::exists(currentHostFile()));

    ASSERT_TRUE(store.setValue(kDomain, scope, "A", KVXValue(1)));
    ASSERT_TRUE(store.setValue(kDomain, scope, "B", KVXValue(2)));
    ASSERT_TRUE(store.setValue(kDomain, scope, "C", KVXValue(3)));
    EXPECT_TRUE(store.setValue(kDomain, scope, "A", std::nullopt));
    // A null KVXValue removes a key just as nullopt does.
    EXPECT_TRUE(store.setValue(kDomain, scope, "B", KVXValue()));
    // A new store reads the file, so the removals must have reached disk.
    EXPECT_EQ(KVXValue(makeStore().copyDomain(kDomain, scope)), KVXValue(KVXDictionary{{"C", KVXValue(3)}}));
    EXPECT_TRUE(store.setValue(kDomain, scope, "C", std::nullopt));
    EXPECT_TRUE(makeStore().copyDomain(kDomain, scope).empty());
    // Removing the last key leaves a file holding an empty dictionary; the file is not deleted.
    EXPECT_EQ(KVXPropertyList::fromFile(currentHostFile()), KVXValue(KVXDictionary{}));
}

// Each store writes after the other's write without having seen it in memory. A store that wrote
// only its own view would drop the other's keys. "Removed" is written by the second and removed by
// the first, which never read it.
TEST_F(XdgPreferencesStoreTest, TwoStoresKeepEachOthersKeys) {
    const auto scope = KVXPreferencesScope::AnyHost;
    auto first = makeStore();
    auto second = makeStore();
    ASSERT_TRUE(first.setValue(kDomain, scope, "First", KVXValue(1)));
    ASSERT_TRUE(second.setValue(kDomain, scope, "Second", KVXValue(2)));
    ASSERT_TRUE(first.setValue(kDomain, scope, "First", KVXValue(3)));
    ASSERT_TRUE(second.setValue(kDomain, scope, "Removed", KVXValue(4)));
    ASSERT_TRUE(first.setValue(kDomain, scope, "Removed", std::nullopt));
    KVXDictionary expected{{"First", KVXValue(3)}, {"Second", KVXValue(2)}};
    EXPECT_EQ(KVXValue(first.copyDomain(kDomain, scope)), KVXValue(expected));
    EXPECT_EQ(KVXValue(second.copyDomain(kDomain, scope)), KVXValue(expected));
}

TEST_F(XdgPreferencesStoreTest, ConcurrentWriterProcessesKeepEachOthersKeys) {
    // Two processes write distinct keys at the same time; without the lock and
    // the re-read under it, one would overwrite the other's recent keys.
    constexpr int kWriters = 2;
    // Two writers with 30 keys each should leave 60 keys.
    constexpr int kKeysPerWriter = 30;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The lambda captures w by value. After fork the child has its own copy of memory, so each
        // child writes keys only under its own prefix.
        writers.push_back(forkChild([&, w] {
            auto store = makeStore();
            for (int i = 0; i < kKeysPerWriter; ++i)
                if (!store.setValue(kDomain, KVXPreferencesScope::CurrentHost, fmt::format("W{}-{}", w, i),
                                    KVXValue(i)))
                    ::_exit(2);
        }));
        // A negative pid means fork failed, and no child exists to wait for.
        ASSERT_GT(writers.back(), 0);
    }
    for (pid_t pid : writers) {
        int status = waitFor(pid);
        // Exit code 2 means one of that child's writes was refused.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed, status " << status;
    }
    auto settings = makeStore().copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
    // Exactly 60 keys: none lost and none extra.
    EXPECT_EQ(settings.size(), static_cast<std::size_t>(kWriters * kKeysPerWriter));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kKeysPerWriter; ++i) {
            auto it = settings.find(fmt::format("W{}-{}", w, i));
            ASSERT_NE(it, settings.end()) << "lost key W" << w << "-" << i;
            EXPECT_EQ(it->second, KVXValue(i));
        }
}

TEST_F(XdgPreferencesStoreTest, UnparsableFilesAreMovedAsideWithoutLosingEarlierOnes) {
    const auto scope = KVXPreferencesScope::AnyHost;
    std::string valid = xmlOf({{"Key", KVXValue(1)}});
    // Each case must be treated as unparsable, not unreadable. The last one is one byte over
    // kMaximumInputSize, so the size limit counts as damage as well.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"not XML", "this is not a property list"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"top level is an array", KVXPropertyList::toXML(KVXValue(KVXArray{1, 2})).value()},
        {"empty file", ""},
        {"binary bytes", std::string("\x00\xff\xfe<dict>\x01", 8)},
        {"larger than a readable file", std::string(KVXPropertyList::kMaximumInputSize + 1, ' ')},
    };
    // Copies never overwrite each other: the first is named ".corrupt" and later ones take a
    // number, so n = 0 gives "…plist.corrupt" and n = 3 gives "…plist.corrupt.3".
    auto asideName = [&](std::size_t n) {
        return anyHostFile() + (n == 0 ? ".corrupt" : ".corrupt." + std::to_string(n));
    };

    // writeBytes below does not create folders, so the folder has to exist before the loop.
    ASSERT_TRUE(makeStore().synchronize(kDomain, scope));  // creates the folder
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].first);
        // Each round puts a new damaged file at the same path, while the earlier copies are still
        // lying aside.
        writeBytes(anyHostFile(), cases[n].second);
        KVXLogCapture log;
        // A damaged file reads as an empty domain, so defaults apply.
        EXPECT_TRUE(makeStore().copyDomain(kDomain, scope).empty());
        std::string aside = asideName(n);
        EXPECT_TRUE(
            log.contains(fmt::format("XdgPreferencesStore: '{}' is not a readable settings file", anyHostFile())))
            << (log.lines().empty() ? "no log line" : log.lines().back());
        // The log line names the copy, so the user can find where the file went.
        EXPECT_TRUE(log.contains(aside));
        // The damaged file is moved, not copied: the path is free afterwards.
        EXPECT_FALSE(fs::exists(anyHostFile()));
        ASSERT_TRUE(fs::exists(aside));
    }
    // Every copy still holds the bytes it was moved aside with.
    for (std::size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(test::fileContents(asideName(n)), cases[n].second) << asideName(n);

    // A write that finds an unparsable file moves it aside too and starts afresh.
    writeBytes(anyHostFile(), "<plist><dict><key>Half");
    // With six copies already aside, this one must become ".corrupt.6" before the fresh file is
    // written.
    EXPECT_TRUE(makeStore().setValue(kDomain, scope, "Fresh", KVXValue(true)));
    EXPECT_EQ(test::fileContents(asideName(cases.size())), "<plist><dict><key>Half");
    EXPECT_EQ(KVXValue(makeStore().copyDomain(kDomain, scope)), KVXValue(KVXDictionary{{"Fresh", KVXValue(true)}}));
}

TEST_F(XdgPreferencesStoreTest, FileWithoutReadPermissionIsNeverOverwritten) {
    const auto scope = KVXPreferencesScope::CurrentHost;
    auto store = makeStore();
    ASSERT_TRUE(store.setValue(kDomain, scope, "Kept", KVXValue("user's value")));
    std::string before = test::fileContents(currentHostFile());
    // Mode 0 removes every permission bit. The owner may still change the mode later without any
    // capability.
    ASSERT_EQ(::chmod(currentHostFile().c_str(), 0), 0);
    // Dropped only after the chmod. The probe below then tells whether reads are really denied,
    // for example when capset failed.
    FilePermissionsEnforced enforced;
    int fd = ::open(currentHostFile().c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this process reads files without read permission (running as root or with "
                        "CAP_DAC_OVERRIDE), so an unreadable file cannot be made here";
    }
    KVXLogCapture log;
    // A read error, unlike a parse error, gives an empty domain and a "cannot read" line, but
    // leaves the file where it is.
    EXPECT_TRUE(store.copyDomain(kDomain, scope).empty());
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot read '{}'", currentHostFile())));
    log.clear();
    // The write is refused, because writing without having read the file would lose the user's
    // "Kept" value.
    EXPECT_FALSE(store.setValue(kDomain, scope, "Other", KVXValue(1)));
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot read '{}'", currentHostFile())));
    // Permissions are restored so that the contents can be compared and the temporary folder
    // removed.
    ASSERT_EQ(::chmod(currentHostFile().c_str(), 0600), 0);
    EXPECT_EQ(test::fileContents(currentHostFile()), before);
    // No copy aside: an unreadable file is never treated as damaged.
    EXPECT_FALSE(fs::exists(currentHostFile() + ".corrupt"));
}

TEST_F(XdgPreferencesStoreTest, FileThatCannotBeReadForOtherReasonsIsNotReplaced) {
    // A folder where the domain file should be fails with a read error (not a
    // parse error), also when running as root.
    const auto scope = KVXPreferencesScope::AnyHost;
    // A folder in place of the file makes reading fail even for root, so this test needs no
    // capability handling.
    ASSERT_TRUE(fs::create_directories(anyHostFile()));
    writeBytes(anyHostFile() + "/inside", "user data");
    auto store = makeStore();
    KVXLogCapture log;
    EXPECT_TRUE(store.copyDomain(kDomain, scope).empty());
    EXPECT_FALSE(store.setValue(kDomain, scope, "Key", KVXValue(1)));
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot read '{}'", anyHostFile())));
    EXPECT_TRUE(fs::is_directory(anyHostFile()));
    EXPECT_EQ(test::fileContents(anyHostFile() + "/inside"), "user data");
    // The folder and its contents are untouched, and nothing was moved aside.
    EXPECT_FALSE(fs::exists(anyHostFile() + ".corrupt"));
}

TEST_F(XdgPreferencesStoreTest, FifosReadAsUnreadableWithoutBlocking) {
    // Opening a FIFO for reading waits for a writer, which never comes: the
    // store must neither block on it nor replace it.
    const auto scope = KVXPreferencesScope::AnyHost;
    // Creates the settings folder, so that mkfifo and create_symlink have somewhere to put their
    // entries.
    ASSERT_TRUE(makeStore().synchronize(kDomain, scope));
    // Kept outside the settings folder, as the target of the link case.
    const std::string elsewhere = temporary.path() + "/elsewhere.fifo";
    ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string fifo;  // the FIFO the file or its link leads to
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(anyHostFile().c_str(), 0600), 0); }, anyHostFile()},
        {"a link to a FIFO", [&] { fs::create_symlink(elsewhere, anyHostFile()); }, elsewhere},
    };
    // The child reports its result as its exit code. The values 0 to 4 also index the outcomes
    // messages below.
    enum Outcome { Passed, ReadSomething, NoLogLine, Wrote, Replaced };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left at the settings path.
        fs::remove(anyHostFile());
        c.make();
        // In a child process, so that a store that blocks ends the child (by
        // its alarm) instead of the test run.
        pid_t pid = forkChild([&] {
            ::alarm(30);
            // The capture lives in the child, and the parent cannot see it, so the child checks
            // the line itself and reports through its exit code.
            KVXLogCapture log;
            auto store = makeStore();
            // Opening a FIFO for reading would block, so reaching this point at all shows that the
            // store did not open it.
            if (!store.copyDomain(kDomain, scope).empty()) ::_exit(ReadSomething);
            if (!log.contains(fmt::format("XdgPreferencesStore: cannot read '{}' (it is not a regular file)", c.fifo)))
                ::_exit(NoLogLine);
            if (store.setValue(kDomain, scope, "Key", KVXValue(1))) ::_exit(Wrote);
            // After the refused write, the FIFO must still be a FIFO, and no copy may have been
            // moved aside.
            if (!fs::is_fifo(c.fifo) || fs::exists(c.fifo + ".corrupt")) ::_exit(Replaced);
            ::_exit(Passed);
        });
        ASSERT_GT(pid, 0);
        int status = waitFor(pid);
        // SIGALRM ends a process by default, so dying of it means the child was still waiting
        // after 30 seconds.
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the store blocked on the FIFO";
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        const char* outcomes[] = {"passed", "the FIFO read as settings", "no log line names the FIFO as unreadable",
                                  "a value was written", "the FIFO was replaced or moved aside"};
        // std::min keeps the index within the five messages, whatever exit code comes back.
        EXPECT_EQ(WEXITSTATUS(status), Passed) << outcomes[std::min(WEXITSTATUS(status), 4)];
    }
}

TEST_F(XdgPreferencesStoreTest, ALinkedSettingsFileStaysALinkAndItsTargetChanges) {
    const auto scope = KVXPreferencesScope::AnyHost;
    const std::string dotfiles = temporary.path() + "/dotfiles";
    const std::string target = dotfiles + "/vantrel.plist";
    struct Case {
        const char* name;
        std::string link;  // what the settings file's link says
        bool targetExists;
    };
    // The relative case resolves from the link's own folder: from temporary/config/vantrel,
    // "../../dotfiles/vantrel.plist" leads to temporary/dotfiles/vantrel.plist. "second-link" in
    // turn points to vantrel.plist in its own folder.
    const Case cases[] = {
        {"absolute link", target, true},
        {"relative link", "../../dotfiles/vantrel.plist", true},
        {"link to a link", dotfiles + "/second-link", true},
        {"link to a file not made yet", target, false},
    };
    // Creates the settings folder once, before the links are made in it.
    ASSERT_TRUE(makeStore().synchronize(kDomain, scope));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new dotfiles folder and no settings file.
        fs::remove_all(dotfiles);
        fs::remove(anyHostFile());
        fs::create_directories(dotfiles);
        if (c.targetExists) writeBytes(target, xmlOf({{"Kept", KVXValue(1)}}));
        // Made in every case; it is checked afterwards, so a write must not replace the
        // intermediate link either.
        fs::create_symlink("vantrel.plist", dotfiles + "/second-link");
        fs::create_symlink(c.link, anyHostFile());

        KVXLogCapture log;
        auto store = makeStore();
        // The write goes through the link chain, and keeps "Kept" when the target already held it.
        ASSERT_TRUE(store.setValue(kDomain, scope, "New", KVXValue(2)));
        KVXDictionary expected{{"New", KVXValue(2)}};
        if (c.targetExists) expected["Kept"] = KVXValue(1);
        ASSERT_TRUE(fs::is_symlink(anyHostFile()));
        // The link text is unchanged, so the store wrote to the target and did not swap the link
        // for a regular file.
        EXPECT_EQ(fs::read_symlink(anyHostFile()), c.link);
        EXPECT_TRUE(fs::is_symlink(dotfiles + "/second-link"));
        // The merged settings are in the target file itself.
        EXPECT_EQ(KVXPropertyList::fromFile(target), KVXValue(expected));
        EXPECT_EQ(KVXValue(makeStore().copyDomain(kDomain, scope)), KVXValue(expected));
        // No temporary file is left either next to the target or next to the link.
        EXPECT_FALSE(fs::exists(target + ".tmp"));
        EXPECT_FALSE(fs::exists(anyHostFile() + ".tmp"));
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }

    // An unparsable target is moved aside where it is; the link stays and the
    // next write makes the target again.
    writeBytes(target, "<plist><dict><key>Half");
    KVXLogCapture log;
    EXPECT_TRUE(makeStore().copyDomain(kDomain, scope).empty());
    // The message names the resolved target, not the link path.
    EXPECT_TRUE(log.contains(fmt::format("'{}' is not a readable settings file", target)));
    // The damaged target's copy sits next to the target in dotfiles.
    EXPECT_EQ(test::fileContents(target + ".corrupt"), "<plist><dict><key>Half");
    EXPECT_TRUE(fs::is_symlink(anyHostFile()));
    ASSERT_TRUE(makeStore().setValue(kDomain, scope, "After", KVXValue(3)));
    EXPECT_TRUE(fs::is_symlink(anyHostFile()));
    // The link survived both the move aside and the new write.
    EXPECT_EQ(KVXPropertyList::fromFile(target), KVXValue(KVXDictionary{{"After", KVXValue(3)}}));
}

TEST_F(XdgPreferencesStoreTest, ALockFileThatIsALinkIsNotFollowed) {
    const auto scope = KVXPreferencesScope::AnyHost;
    ASSERT_TRUE(makeStore().synchronize(kDomain, scope));
    // The victim does not exist yet. If the store followed the lock link while creating the lock,
    // the file would appear.
    const std::string victim = temporary.path() + "/elsewhere/victim";
    fs::create_directories(temporary.path() + "/elsewhere");
    // The lock file's name is the settings path plus ".lock".
    fs::create_symlink(victim, anyHostFile() + ".lock");
    KVXLogCapture log;
    // The store will not lock through the link, so it refuses the whole write.
    EXPECT_FALSE(makeStore().setValue(kDomain, scope, "Key", KVXValue(1)));
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot lock '{}.lock'", anyHostFile())));
    EXPECT_FALSE(fs::exists(victim));
    // The write was refused before any settings file was created.
    EXPECT_FALSE(fs::exists(anyHostFile()));
}

TEST_F(XdgPreferencesStoreTest, RefusesDomainNamesThatLeaveTheFolder) {
    // Empty and dot names, slashes, an absolute path, 256 bytes (one past the limit), and an
    // embedded NUL.
    const std::vector<std::string> refused{
        "", ".", "..", "a/b", "../escape", "/etc/passwd", std::string(256, 'x'), std::string("a\0b", 3),
    };
    auto store = makeStore();
    for (const auto& domain : refused) {
        // Shortened to 20 characters, so the 256-byte name does not fill the trace.
        SCOPED_TRACE(testing::PrintToString(domain.substr(0, 20)));
        for (auto scope : {KVXPreferencesScope::AnyHost, KVXPreferencesScope::CurrentHost}) {
            KVXLogCapture log;
            EXPECT_FALSE(store.setValue(domain, scope, "Key", KVXValue(1)));
            EXPECT_TRUE(store.copyDomain(domain, scope).empty());
            EXPECT_FALSE(store.synchronize(domain, scope));
            EXPECT_TRUE(store.pathForDomain(domain, scope).empty());
            EXPECT_EQ(log.lines().size(), 3u);
            EXPECT_TRUE(log.contains("XdgPreferencesStore: refusing domain name"));
        }
    }
    // Nothing was created anywhere below the temporary folder.
    EXPECT_TRUE(fs::is_empty(temporary.path()));

    // Names that stay inside the folder are fine, up to 255 bytes.
    for (std::string_view name : {"...", ".hidden", "with space", "com.veltrax.demo.vantrelmenu"})
        EXPECT_TRUE(XdgPreferencesStore::isUsableName(name)) << name;
    // 255 bytes is the longest accepted name; 256 is refused above.
    EXPECT_TRUE(XdgPreferencesStore::isUsableName(std::string(255, 'x')));
}

TEST_F(XdgPreferencesStoreTest, RefusesKeysWithNulAndUnusableMachineIdentifiers) {
    KVXLogCapture log;
    auto store = makeStore();
    // Sets up a key "a" that the refused key below must not touch.
    ASSERT_TRUE(store.setValue(kDomain, KVXPreferencesScope::AnyHost, "a", KVXValue(1)));
    // "a\0b" would be written as "a" and replace that key.
    EXPECT_FALSE(store.setValue(kDomain, KVXPreferencesScope::AnyHost, std::string("a\0b", 3), KVXValue(2)));
    EXPECT_TRUE(log.contains("XdgPreferencesStore: refusing key"));
    // "a" still holds 1, so the refused key reached nothing on disk.
    EXPECT_EQ(KVXValue(store.copyDomain(kDomain, KVXPreferencesScope::AnyHost)),
              KVXValue(KVXDictionary{{"a", KVXValue(1)}}));

    // An empty identifier and ones containing dots or slashes cannot form a current-host file
    // name.
    for (const char* machine : {"", "..", "../../escape"}) {
        SCOPED_TRACE(machine);
        log.clear();
        // Same folder as the fixture store, so the any-host file written above is visible to it.
        XdgPreferencesStore badHost(root, machine);
        EXPECT_FALSE(badHost.setValue(kDomain, KVXPreferencesScope::CurrentHost, "Key", KVXValue(1)));
        EXPECT_TRUE(badHost.copyDomain(kDomain, KVXPreferencesScope::CurrentHost).empty());
        EXPECT_TRUE(log.contains("XdgPreferencesStore: no usable machine identifier"));
        // The any-host scope does not need it.
        EXPECT_EQ(badHost.copyDomain(kDomain, KVXPreferencesScope::AnyHost).size(), 1u);
    }
    // No ByHost folder was made, since the fixture store wrote only to the any-host scope and
    // badHost was refused.
    EXPECT_FALSE(fs::exists(root + "/ByHost"));
    // A name built from "../../escape" would lead out of ByHost; nothing may appear outside the
    // folder.
    EXPECT_FALSE(fs::exists(temporary.path() + "/escape"));
}

TEST_F(XdgPreferencesStoreTest, RefusesValuesThatCouldNotBeReadBackAndKeepsTheFile) {
    const auto scope = KVXPreferencesScope::AnyHost;
    auto store = makeStore();
    ASSERT_TRUE(store.setValue(kDomain, scope, "Kept", KVXValue(1)));
    std::string before = test::fileContents(anyHostFile());

    // Starting from one empty array and wrapping it kMaximumDepth + 2 more times nests deeper than
    // a reader accepts.
    KVXValue nested = KVXArray{};
    for (int depth = 0; depth < KVXPropertyList::kMaximumDepth + 2; ++depth) nested = KVXValue(KVXArray{nested});
    // Each value could be held in memory but not read back from a file: nulls have no
    // property-list form, and the last value is kMaximumInputSize bytes of text before any XML is
    // added.
    const std::vector<std::pair<const char*, KVXValue>> cases{
        {"null inside an array", KVXValue(KVXArray{1, KVXValue()})},
        {"null inside a dictionary", KVXValue(KVXDictionary{{"Null", KVXValue()}})},
        {"nested too deeply", nested},
        {"larger than a readable file", KVXValue(std::string(KVXPropertyList::kMaximumInputSize, 'x'))},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        KVXLogCapture log;
        EXPECT_FALSE(store.setValue(kDomain, scope, "Bad", value));
        EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot write '{}'", anyHostFile())));
        // The file is byte for byte as before, and no temporary file is left behind.
        EXPECT_EQ(test::fileContents(anyHostFile()), before);
        EXPECT_FALSE(fs::exists(anyHostFile() + ".tmp"));
    }
}

TEST_F(XdgPreferencesStoreTest, SynchronizeChecksTheFolder) {
    // Creates the ByHost folder even though no value is written.
    EXPECT_TRUE(makeStore().synchronize(kDomain, KVXPreferencesScope::CurrentHost));
    EXPECT_TRUE(fs::is_directory(root + "/ByHost"));

    // A configuration folder that is a file cannot hold settings.
    std::string file = temporary.path() + "/plain-file";
    writeBytes(file, "x");
    // The folder path names a regular file, so no folder can be created there.
    XdgPreferencesStore blocked(file, kMachine);
    KVXLogCapture log;
    EXPECT_FALSE(blocked.synchronize(kDomain, KVXPreferencesScope::AnyHost));
    EXPECT_FALSE(blocked.setValue(kDomain, KVXPreferencesScope::AnyHost, "Key", KVXValue(1)));
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: cannot create folder '{}'", file)));
    // The blocking file is left exactly as it was.
    EXPECT_EQ(test::fileContents(file), "x");
}

TEST_F(XdgPreferencesStoreTest, SynchronizeReportsAFolderWithoutWritePermission) {
    auto store = makeStore();
    ASSERT_TRUE(store.setValue(kDomain, KVXPreferencesScope::AnyHost, "Key", KVXValue(1)));
    // Mode 0500 allows reading and entering the folder, but not writing into it.
    ASSERT_EQ(::chmod(root.c_str(), 0500), 0);
    FilePermissionsEnforced enforced;
    // AT_EACCESS checks with the thread's effective credentials and capabilities, so this probe
    // sees whether dropping the capabilities worked.
    if (::faccessat(AT_FDCWD, root.c_str(), W_OK, AT_EACCESS) == 0)
        GTEST_SKIP() << "this process writes into folders without write permission (running as root or with "
                        "CAP_DAC_OVERRIDE), so a read-only folder cannot be made here";
    KVXLogCapture log;
    EXPECT_FALSE(store.synchronize(kDomain, KVXPreferencesScope::AnyHost));
    EXPECT_TRUE(log.contains(fmt::format("XdgPreferencesStore: folder '{}' is not writable", root)));
    EXPECT_FALSE(store.setValue(kDomain, KVXPreferencesScope::AnyHost, "Key", KVXValue(2)));
    // The earlier value can still be read from the read-only folder.
    EXPECT_EQ(KVXValue(store.copyDomain(kDomain, KVXPreferencesScope::AnyHost)),
              KVXValue(KVXDictionary{{"Key", KVXValue(1)}}));
}

TEST_F(XdgPreferencesStoreTest, WritersKilledAtAnyMomentLeaveAReadableFile) {
    // A child writes an increasing counter in a loop and reports each value
    // it has stored; it is killed after a varying delay, many times. After
    // each kill the file must parse and hold the last reported value or the
    // one after it; while the child runs, reads must never fail.
    const auto scope = KVXPreferencesScope::CurrentHost;
    const std::string file = currentHostFile();
    // Seeded once; every round checks that no rewrite of the file lost it.
    ASSERT_TRUE(makeStore().setValue(kDomain, scope, "Other", KVXValue("kept")));
    // A temporary file left by an earlier crash disturbs neither readers nor writers.
    writeBytes(file + ".tmp", "<plist><dict><key>Garbage");

    // Shared by all rounds, so any log line, such as a damaged-file report, fails the test.
    KVXLogCapture log;
    auto reader = makeStore();
    // A missing counter reads as 0, the same as the starting value of stored.
    auto counterIn = [&](const KVXDictionary& settings) -> long long {
        auto it = settings.find("Counter");
        return it == settings.end() ? 0 : it->second.integerValue();
    };
    long long stored = 0;  // the counter value on disk after the last kill
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        // The pipe carries each value the child has stored, as raw 8-byte integers.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // Each round continues from the stored value, so the counter only grows across rounds, and
        // reads can be compared against the last one seen.
        const long long first = stored + 1;
        // The child's loop never ends by itself. It exits 2 if a write was refused or 3 if
        // reporting failed, and otherwise only the kill stops it.
        pid_t pid = forkChild([&] {
            ::close(fds[0]);
            auto store = makeStore();
            for (long long value = first;; ++value) {
                if (!store.setValue(kDomain, scope, "Counter", KVXValue(value))) ::_exit(2);
                if (::write(fds[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) ::_exit(3);
            }
        });
        ASSERT_GT(pid, 0);
        ::close(fds[1]);
        // Non-blocking, so drain returns as soon as the pipe is empty.
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);

        // Every reported value is at least 1, so 0 means nothing has been reported yet.
        long long reported = 0;
        // Keeps only the newest whole value. Writes of 8 bytes are below PIPE_BUF, so they arrive
        // whole and a read never sees half a value.
        auto drain = [&] {
            long long value = 0;
            while (::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) reported = value;
        };
        long long seen = stored;
        // Each poll reads the file through the separate reader. A read that saw an older or
        // half-written file would go backwards or produce a log line.
        auto readWhileWaiting = [&] {
            drain();
            long long now = counterIn(reader.copyDomain(kDomain, scope));
            EXPECT_GE(now, seen) << "a read went backwards";
            seen = now;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        };
        // Wait for the first stored value, however slowly the child starts.
        int status = 0;
        bool exited = false;
        auto startLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reported == 0 && !exited && std::chrono::steady_clock::now() < startLimit) {
            readWhileWaiting();
            exited = ::waitpid(pid, &status, WNOHANG) == pid;
        }
        // Before failing, a running child is killed and reaped and the pipe closed, since FAIL
        // returns from the test at once.
        if (reported == 0 || exited) {
            if (!exited) {
                ::kill(pid, SIGKILL);
                waitFor(pid);
            }
            ::close(fds[0]);
            FAIL() << (exited ? fmt::format("the writer stopped by itself with status {}", status)
                              : std::string("the writer stored nothing within 10 s"));
        }
        // The kill comes 0.2 to about 15 ms after the first stored value,
        // different every round, so that it lands at different steps of a write.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(200 + (round * 3797) % 15000);
        while (std::chrono::steady_clock::now() < deadline) readWhileWaiting();
        // The delay before this kill is 200 + (round × 3797) mod 15000 µs: round 1 waits 3997 µs,
        // round 4 wraps round to 388 µs.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        status = waitFor(pid);
        // Any status other than death by SIGKILL means the writer stopped on its own, for example
        // after a refused write.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself with status " << status;
        // Collects values that the child reported just before it died.
        drain();
        ::close(fds[0]);

        auto settings = makeStore().copyDomain(kDomain, scope);
        long long now = counterIn(settings);
        // The child may have replaced the file but died before reporting.
        EXPECT_TRUE(now == reported || now == reported + 1) << "counter " << now << " after last reported " << reported;
        EXPECT_EQ(settings.count("Other"), 1u);
        // ASSERT, so that the first logged damage stops the loop instead of repeating in later
        // rounds.
        ASSERT_TRUE(log.lines().empty()) << log.lines().front();
        // The next round's child starts one past what is actually on disk.
        stored = now;
    }
    // No reader or writer ever moved a file aside, so no round left a damaged file.
    for (const auto& entry : fs::directory_iterator(root + "/ByHost"))
        EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
}

TEST(XdgPreferencesStoreFolder, FollowsTheBaseDirectoryVariables) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        const char* expected;
    };
    // Trailing slashes are trimmed. An unset, empty or relative XDG_CONFIG_HOME falls back to
    // HOME/.config. A root of "/" gives "/vantrel" with no doubled slash.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/vantrel"},
        {"/x/cfg//", "/home/u", "/x/cfg/vantrel"},
        {nullptr, "/home/u", "/home/u/.config/vantrel"},
        {"", "/home/u/", "/home/u/.config/vantrel"},
        {"relative/cfg", "/home/u", "/home/u/.config/vantrel"},
        {"/", "/home/u", "/vantrel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgPreferencesStore::folderForEnvironment(c.xdgConfigHome, c.home), c.expected)
            << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)") << " " << c.home;

    // Without HOME the password database names the home folder.
    struct passwd* entry = ::getpwuid(::getuid());
    // Checked only when the password database gives a non-empty home folder for this user.
    if (entry && entry->pw_dir && entry->pw_dir[0]) {
        // Trailing slashes are stripped, to match the form folderForEnvironment returns.
        std::string home = entry->pw_dir;
        while (!home.empty() && home.back() == '/') home.pop_back();
        EXPECT_EQ(XdgPreferencesStore::folderForEnvironment(nullptr, nullptr), home + "/.config/vantrel");
    }

    // The default store uses the environment and this machine's identifier.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // A copy is kept because setenv may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/config", 1);
    // The default store reads the environment and the machine identifier when it is constructed.
    XdgPreferencesStore store;
    EXPECT_EQ(store.folder(), "/nonexistent/config/vantrel");
    EXPECT_EQ(store.machineIdentifier(), LinuxMachineIdentity().read());
    // Restores the variable, or removes it if it was unset, so later tests see the environment
    // unchanged.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(XdgPreferencesStoreMachineIdentity, ParsesOnlyWellFormedIdentifiers) {
    // Accepted: exactly 32 hexadecimal digits, with or without one trailing newline, and returned
    // in the case they were given in. Anything else, such as a missing or extra digit, two
    // newlines, a slash or a non-hex letter, gives an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
        {"0123456789ABCDEF0123456789abcdef", "0123456789ABCDEF0123456789abcdef"},
        {"uninitialized\n", ""},
        {"", ""},
        {"0123456789abcdef0123456789abcde\n", ""},
        {"0123456789abcdef0123456789abcdef0\n", ""},
        {"0123456789abcdef0123456789abcdef\n\n", ""},
        {"0123456789abcdef/123456789abcdef\n", ""},
        {"0123456789abcdef0123456789abcdeg\n", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LinuxMachineIdentity::parse(text), expected) << testing::PrintToString(text);
}

TEST(XdgPreferencesStoreMachineIdentity, ReadsMachineIdThenDbusThenHostName) {
    test::FixtureRoot root;
    // Looks for its identifier files below the fixture folder instead of the real root.
    LinuxMachineIdentity identity(root.path());

    // Nothing usable: the host name.
    EXPECT_EQ(identity.read(), LinuxMachineIdentity::hostName());
    // The dbus file is used while etc/machine-id holds something malformed.
    root.write("var/lib/dbus/machine-id", "fedcba9876543210fedcba9876543210\n");
    root.write("etc/machine-id", "uninitialized\n");
    EXPECT_EQ(identity.read(), "fedcba9876543210fedcba9876543210");
    // Once etc/machine-id is well formed, it takes precedence over the dbus file.
    root.write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(identity.read(), "0123456789abcdef0123456789abcdef");

    // The host name is the last fallback identifier, so it must pass the same name check as domain
    // names before it can form a file name.
    std::string host = LinuxMachineIdentity::hostName();
    if (!host.empty()) {
        EXPECT_TRUE(XdgPreferencesStore::isUsableName(host)) << host;
    }
}

}  // namespace
