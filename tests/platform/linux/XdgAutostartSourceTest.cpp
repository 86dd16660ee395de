/*
 * Checks the XDG autostart source: reading the user folder and the system folders into login item
 * records, resolving each Exec program through the PATH folder and symbolic links, and writing,
 * hiding or removing the agent's entry. AutostartFolders copies a fixture tree of user/, system1/
 * and system2/ into a scratch folder and adds an empty bin/ that stands for PATH. Each test builds
 * its folders, creates a source over them, and mostly captures the log to count one line per
 * skipped file. Failures are checked for the path they report and for leaving no file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "configuration/KVXLoginItem.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXProgramLocator.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopEntryExec.h"
#include "platform/linux/XdgAutostartSource.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {
// A copy of the fixture folders user/, system1/ and system2/, and a folder of
// programs as PATH names it.
class AutostartFolders : public test::TempDir {
public:
    // The recursive copy gives each test its own writable copy of the fixtures. bin/ starts empty,
    // so programs resolve only where a test puts them.
    AutostartFolders() {
        fs::copy(test::fixturePath("autostart"), path(), fs::copy_options::recursive);
        fs::create_directories(path() + "/bin");
    }
    std::string folder(const char* name) const { return path() + "/" + name; }
    XdgAutostartSource source() const {
        // system1 is listed before system2, which is why an entry in the first system folder beats
        // one of the same name in the second.
        return XdgAutostartSource(folder("user"), {folder("system1"), folder("system2")}, folder("bin"));
    }
    // An executable file below the folder.
    std::string program(const std::string& relativePath) const {
        // Writes a shell stub below the folder, marks it executable and returns its full path.
        const std::string file = write(relativePath, "#!/bin/sh\n");
        ::chmod(file.c_str(), 0755);
        return file;
    }
};

// Reduces records to (identifier, name) pairs so a whole list compares in one EXPECT.
std::vector<std::pair<std::uint64_t, std::string>> identifiersAndNames(const std::vector<KVXLoginItemRecord>& records) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& r : records) out.emplace_back(r.identifier, r.displayName);
    return out;
}
}  // namespace

TEST(XdgAutostartSource, ReadsTheFoldersByTheirRules) {
    AutostartFolders folders;
    auto source = folders.source();
    KVXLogCapture log;
    // Identifiers count every file name in sorted order, skipped files included. a-editor is 1,
    // broken 2, gnome-off 3 and hidden-in-user 4, so override gets 5.
    auto records = source.readUserLoginItems();
    ASSERT_TRUE(records);
    // Sorted by name over a-editor, broken, gnome-off, hidden-in-user,
    // override, shared, sys-only: the user's files win, the first system
    // folder beats the second, switched-off and broken entries are left out.
    EXPECT_EQ(identifiersAndNames(*records),
              (std::vector<std::pair<std::uint64_t, std::string>>{
                  {1, "Editor"}, {5, "User override"}, {6, "First system folder"}, {7, "Only in a system folder"}}));
    // Location is the Exec program as written: the bare name stays unresolved, and the quoted path
    // keeps its blank.
    EXPECT_EQ((*records)[0].location, "fixture-editor");
    EXPECT_EQ((*records)[1].location, "/opt/with blanks/override");
    EXPECT_FALSE((*records)[0].hidden);
    // Only the broken file is logged; switched-off entries are left out without a log line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("user/broken.desktop")) << log.lines()[0];
}

// Each bad entry sits beside a good one. The good one must still be listed, as identifier 2 after
// entry.desktop, and the bad one must give one log line naming the file and its reason.
TEST(XdgAutostartSource, SkipsEntriesThatCannotBeUsedWithOneLogLineEach) {
    const std::pair<const char*, const char*> cases[] = {
        {"[Desktop Entry]\nName=No type\nExec=/bin/true\n", "no Type or Name"},
        {"[Desktop Entry]\nType=Application\nExec=/bin/true\n", "no Type or Name"},
        {"[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n", "starts no program"},
        {"[Desktop Entry]\nType=Application\nName=No exec\n", "no Exec line"},
        {"[Desktop Entry]\nType=Application\nName=Open quote\nExec=\"/bin/true\n", "not closed"},
        {"[Desktop Entry]\nType=Application\nName=Two groups\n[Desktop Entry]\n", "second"},
    };
    // A fresh home and log capture per case keep the counts to that case alone.
    for (const auto& [text, fragment] : cases) {
        test::TempDir home;
        home.write("user/entry.desktop", text);
        home.write("user/good.desktop", "[Desktop Entry]\nType=Application\nName=Good\nExec=/bin/true\n");
        XdgAutostartSource source(home.path() + "/user", {}, "/bin");
        KVXLogCapture log;
        auto records = source.readUserLoginItems();
        ASSERT_TRUE(records) << text;
        EXPECT_EQ(identifiersAndNames(*records), (std::vector<std::pair<std::uint64_t, std::string>>{{2, "Good"}}))
            << text;
        ASSERT_EQ(log.lines().size(), 1u) << text;
        EXPECT_TRUE(log.contains("entry.desktop")) << log.lines()[0];
        EXPECT_TRUE(log.contains(fragment)) << log.lines()[0];
    }
}

// A folder, a FIFO, a dangling link and an oversized file all end in .desktop. Each must be
// skipped with one log line. Opening the FIFO for reading could block, which is why the read must
// not wait on it.
TEST(XdgAutostartSource, SkipsFilesThatCannotBeReadWithoutWaiting) {
    test::TempDir home;
    fs::create_directories(home.path() + "/user/folder.desktop");
    ASSERT_EQ(::mkfifo((home.path() + "/user/pipe.desktop").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/nonexistent/x.desktop", (home.path() + "/user/dangling.desktop").c_str()), 0);
    // About 300 KiB of comment, so the file is skipped for its size rather than its content.
    home.write("user/big.desktop", "[Desktop Entry]\n#" + std::string(300 * 1024, 'x') + "\n");
    XdgAutostartSource source(home.path() + "/user", {}, "/bin");
    KVXLogCapture log;
    auto records = source.readUserLoginItems();
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
    EXPECT_EQ(log.lines().size(), 4u);
    for (const char* name : {"folder.desktop", "pipe.desktop", "dangling.desktop", "big.desktop"})
        EXPECT_TRUE(log.contains(name)) << name;
}

// Missing folders count as readable and empty. An empty user folder path makes the list
// unreadable, so the read returns no value rather than an empty list.
TEST(XdgAutostartSource, UserFolderDecidesWhetherTheListCanBeRead) {
    test::TempDir home;
    // Missing folders hold no entries.
    XdgAutostartSource missing(home.path() + "/none", {home.path() + "/none2"}, "/bin");
    EXPECT_TRUE(missing.canAccessUserLoginItems());
    auto records = missing.readUserLoginItems();
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());

    XdgAutostartSource unknown("", {home.path()}, "/bin");
    EXPECT_FALSE(unknown.canAccessUserLoginItems());
    EXPECT_FALSE(unknown.readUserLoginItems());
}

// Follows the XDG base directory rules: a relative or unset XDG_CONFIG_HOME falls back to
// ~/.config. In XDG_CONFIG_DIRS, relative parts and repeats are dropped, so "/a:rel:/b:/a" gives
// /a and /b. A value with no absolute part falls back to /etc/xdg.
TEST(XdgAutostartSource, FoldersFromTheEnvironment) {
    EXPECT_EQ(XdgAutostartSource::userFolderForEnvironment("/cfg", "/home/u"), "/cfg/autostart");
    EXPECT_EQ(XdgAutostartSource::userFolderForEnvironment("relative", "/home/u"), "/home/u/.config/autostart");
    EXPECT_EQ(XdgAutostartSource::userFolderForEnvironment(nullptr, "/home/u"), "/home/u/.config/autostart");
    EXPECT_EQ(XdgAutostartSource::systemFoldersForEnvironment(nullptr), std::vector<std::string>{"/etc/xdg/autostart"});
    EXPECT_EQ(XdgAutostartSource::systemFoldersForEnvironment("::relative"),
              std::vector<std::string>{"/etc/xdg/autostart"});
    EXPECT_EQ(XdgAutostartSource::systemFoldersForEnvironment("/a:rel:/b:/a"),
              (std::vector<std::string>{"/a/autostart", "/b/autostart"}));
}

// Bare names are looked up in bin/ and absolute paths are taken as they stand, then followed
// through links to the canonical file. Relative paths, missing files and non-executable files give
// "".
TEST(XdgAutostartSource, ResolvesTheExecProgramThroughPathAndLinks) {
    AutostartFolders folders;
    const std::string real = folders.program("programs/real-editor");
    // The link's target is relative, so it resolves against bin/ and leads to
    // programs/real-editor.
    ASSERT_EQ(::symlink("../programs/real-editor", folders.folder("bin/fixture-editor").c_str()), 0);
    ASSERT_EQ(::symlink(folders.folder("programs").c_str(), folders.folder("linked-programs").c_str()), 0);
    folders.write("bin/not-executable", "data");
    const std::string canonical = fs::canonical(real).string();
    auto source = folders.source();
    const std::pair<std::string, std::string> cases[] = {
        {"fixture-editor", canonical},
        {folders.folder("linked-programs/real-editor"), canonical},
        {"not-executable", ""},
        {"missing-program", ""},
        {"programs/real-editor", ""},  // relative paths name no program
        {folders.folder("programs/missing"), ""},
    };
    for (const auto& [location, expected] : cases)
        EXPECT_EQ(source.resolvedPathForLocation(location), expected) << location;
}

// Creating bin/fixture-editor lets the a-editor entry resolve to a real program.
TEST(XdgAutostartSource, LoginItemsReadThroughIt) {
    AutostartFolders folders;
    const std::string real = folders.program("bin/fixture-editor");
    KVXLoginItem::installSource(std::make_shared<XdgAutostartSource>(folders.source()));
    KVXLogCapture log;
    EXPECT_TRUE(KVXLoginItem::canAccessUserLoginItems());
    auto items = KVXLoginItem::allUserLoginItems();
    // The source is uninstalled before any ASSERT can return early, so a failing check never
    // leaves it installed for other tests.
    KVXLoginItem::installSource(nullptr);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ(items->front()->displayName(), "Editor");
    EXPECT_EQ(items->front()->resolvedURL(), fs::canonical(real).string());
    EXPECT_EQ((*items)[1]->resolvedURL(), "");  // /opt/with blanks/override is not there
}

// The program's folder holds a quote, a percent sign, a dollar sign and a backslash, and the entry
// is written through a symbolic link to it.
TEST(XdgAutostartSource, WritesTheAgentEntry) {
    AutostartFolders folders;
    // A folder whose name needs quoting, reached through a link.
    const std::string agent = folders.program("Vantrel \"100%\" $HOME\\x/vantrel-menu");
    ASSERT_EQ(::symlink(agent.c_str(), folders.folder("agent-link").c_str()), 0);
    const std::string canonical = fs::canonical(agent).string();
    auto source = folders.source();
    KVXLogCapture log;
    EXPECT_FALSE(source.isAgentEntryCurrent(agent));

    const auto change = source.writeAgentEntry(folders.folder("agent-link"));
    ASSERT_TRUE(change.done) << change.failure;
    EXPECT_EQ(change.path, folders.folder("user/com.veltrax.demo.vantrelmenu.desktop"));
    const std::string text = test::fileContents(change.path);
    // Exec quoting puts a backslash before each quote, dollar sign and backslash, and doubles the
    // percent sign. The string escape then doubles each backslash. So Vantrel "100%" $HOME\x
    // appears in the file as Vantrel \\"100%%\\" \\$HOME\\\\x.
    EXPECT_NE(text.find("Exec=\"" + fs::path(canonical).parent_path().parent_path().string() +
                        "/Vantrel \\\\\"100%%\\\\\" \\\\$HOME\\\\\\\\x/vantrel-menu\"\n"),
              std::string::npos)
        << text;
    // No temporary file may be left beside the finished entry.
    EXPECT_FALSE(fs::exists(change.path + ".tmp"));

    std::string reason;
    auto entry = DesktopEntry::parse(text, reason);
    ASSERT_TRUE(entry) << reason;
    // Both TryExec and the parsed Exec name the canonical program, and Exec parses back to exactly
    // one argument.
    EXPECT_EQ(entry->stringValue("TryExec"), canonical);
    auto arguments = DesktopEntryExec::parseArguments(entry->stringValue("Exec").value_or(""), reason);
    ASSERT_TRUE(arguments) << reason;
    EXPECT_EQ(*arguments, std::vector<std::string>{canonical});

    // The agent given by its link-free original path still matches. A different program with the
    // same file name does not.
    EXPECT_TRUE(source.isAgentEntryCurrent(agent));
    EXPECT_FALSE(source.isAgentEntryCurrent(folders.program("other/vantrel-menu")));
    auto records = source.readUserLoginItems();
    ASSERT_TRUE(records);
    // The written entry is also read back as a login item whose location resolves to itself.
    bool listed = false;
    for (const auto& r : *records)
        if (r.location == canonical) listed = source.resolvedPathForLocation(r.location) == canonical;
    EXPECT_TRUE(listed);
}

// desktop-file-validate checks both forms of the entry. std::system returns 0 only when the
// validator exits with 0.
TEST(XdgAutostartSource, WrittenEntriesPassTheDesktopEntryValidator) {
    if (KVXProgramLocator::findProgram("desktop-file-validate").empty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    AutostartFolders folders;
    const std::string agent = folders.program("Vantrel 100%/vantrel-menu");
    // A system entry of the same name makes removal write a hiding entry, so the second form is
    // validated too.
    folders.write("system1/com.veltrax.demo.vantrelmenu.desktop",
                  "[Desktop Entry]\nType=Application\nName=X\nExec=x\n");
    auto source = folders.source();
    const std::string file = folders.folder("user/com.veltrax.demo.vantrelmenu.desktop");
    const std::string command = "desktop-file-validate '" + file + "'";
    ASSERT_TRUE(source.writeAgentEntry(agent).done);
    EXPECT_EQ(std::system(command.c_str()), 0) << test::fileContents(file);
    // The entry that switches off the system's.
    ASSERT_TRUE(source.removeAgentEntry().done);
    EXPECT_EQ(std::system(command.c_str()), 0) << test::fileContents(file);
}

// A plain file named config keeps the folder from being made, and the failure names that folder.
TEST(XdgAutostartSource, ReportsAnEntryThatCannotBeWritten) {
    test::TempDir home;
    const std::string agent = home.write("agent", "#!/bin/sh\n");
    home.write("config", "a file where the folder should be");
    XdgAutostartSource source(home.path() + "/config/autostart", {}, "/bin");
    KVXLogCapture log;
    auto change = source.writeAgentEntry(agent);
    EXPECT_FALSE(change.done);
    EXPECT_EQ(change.path, home.path() + "/config/autostart/com.veltrax.demo.vantrelmenu.desktop");
    EXPECT_NE(change.failure.find("config/autostart"), std::string::npos) << change.failure;

    // Here the folder is writable but the agent is missing, so the failure names the agent and no
    // entry is written.
    XdgAutostartSource writable(home.path() + "/autostart", {}, "/bin");
    change = writable.writeAgentEntry(home.path() + "/missing-agent");
    EXPECT_FALSE(change.done);
    EXPECT_NE(change.failure.find("missing-agent"), std::string::npos) << change.failure;
    EXPECT_FALSE(fs::exists(home.path() + "/autostart/com.veltrax.demo.vantrelmenu.desktop"));
}

TEST(XdgAutostartSource, RemovesTheAgentEntry) {
    AutostartFolders folders;
    const std::string agent = folders.program("app/vantrel-menu");
    auto source = folders.source();
    KVXLogCapture log;
    const std::string userFile = folders.folder("user/com.veltrax.demo.vantrelmenu.desktop");

    // Nothing to remove is no failure.
    EXPECT_TRUE(source.removeAgentEntry().done);
    ASSERT_TRUE(source.writeAgentEntry(agent).done);
    const auto removed = source.removeAgentEntry();
    EXPECT_TRUE(removed.done) << removed.failure;
    EXPECT_FALSE(fs::exists(userFile));

    // A system entry of that name is switched off by the user's file.
    folders.write("system2/com.veltrax.demo.vantrelmenu.desktop",
                  "[Desktop Entry]\nType=Application\nName=VantrelMenu\nExec=" + agent + "\n");
    // Counts the listed records whose Exec location is this agent.
    const auto countListed = [&] {
        std::size_t n = 0;
        const auto records = source.readUserLoginItems();
        for (const auto& r : records.value()) n += r.location == agent;
        return n;
    };
    // Without a user file, the system2 entry is listed once.
    EXPECT_EQ(countListed(), 1u);
    ASSERT_TRUE(source.writeAgentEntry(agent).done);
    // With a system entry present, removal leaves a user file with Hidden=true instead of deleting
    // it. The system entry then drops out of the list, and the entry is no longer current.
    const auto hidden = source.removeAgentEntry();
    EXPECT_TRUE(hidden.done) << hidden.failure;
    std::string reason;
    auto entry = DesktopEntry::parse(test::fileContents(userFile), reason);
    ASSERT_TRUE(entry) << reason;
    EXPECT_EQ(entry->booleanValue("Hidden"), true);
    EXPECT_EQ(countListed(), 0u);
    EXPECT_FALSE(source.isAgentEntryCurrent(agent));
}
