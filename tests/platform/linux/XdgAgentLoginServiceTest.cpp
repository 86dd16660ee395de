/*
 * Checks the service that makes an agent bundle's program start at login by writing a desktop
 * entry into the user's XDG autostart folder, and that removes or hides that entry again.
 * AgentInstallation builds a scratch home holding a bundle with an Info.plist and an executable
 * stub, and an autostart folder that does not exist yet. execProgram reads an entry file back and
 * returns the program its Exec line starts. The tests cover finding the program through
 * CFBundleExecutable, enabling and disabling, hiding a system entry of the same name, and failures
 * that report the entry path and a reason while writing nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopEntryExec.h"
#include "platform/linux/XdgAgentLoginService.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// The caller's text is spliced raw into the dict, so a test can give a missing, empty, non-string
// or escaping CFBundleExecutable.
std::string infoPlist(const std::string& executableEntry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.veltrax.demo.vantrelmenu</string>" +
           executableEntry + "</dict></plist>\n";
}

// A scratch home with an agent bundle in it (its program executable) and an
// empty user autostart folder.
class AgentInstallation : public test::TempDir {
public:
    // write returns the full path of the file it made. chmod 0755 makes the stub executable, which
    // the service needs before it will name it in an entry.
    AgentInstallation() {
        write(kBundle + "/Contents/Info.plist",
              infoPlist("<key>CFBundleExecutable</key><string>vantrel-menu</string>"));
        const std::string program = write(kBundle + "/Contents/MacOS/vantrel-menu", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
    }
    std::string bundle() const { return path() + "/" + kBundle; }
    std::string program() const { return bundle() + "/Contents/MacOS/vantrel-menu"; }
    std::string autostart() const { return path() + "/config/autostart"; }
    std::string entry() const { return autostart() + "/com.veltrax.demo.vantrelmenu.desktop"; }
    // The user folder is autostart(), the system folders come from the caller, and "/bin" is the
    // folder programs are looked up in.
    XdgAutostartSource source(std::vector<std::string> systemFolders = {}) const {
        return XdgAutostartSource(autostart(), std::move(systemFolders), "/bin");
    }

    // A blank in the name: the entry's Exec line must quote it.
    inline static const std::string kBundle = "Vantrel 2.app/Contents/Library/LoginItems/VantrelMenu.app";
};

// The program an entry file starts.
std::string execProgram(const std::string& file) {
    // Returns a readable reason instead of a path when parsing fails, so a mismatch shows up in
    // the EXPECT message rather than as an empty string.
    std::string reason;
    auto entry = DesktopEntry::parse(test::fileContents(file), reason);
    if (!entry) return "unreadable entry: " + reason;
    auto arguments = DesktopEntryExec::parseArguments(entry->stringValue("Exec").value_or(""), reason);
    return arguments ? arguments->front() : "bad Exec: " + reason;
}

}  // namespace

// executableOfBundle gives the program's full path for a good bundle and "" for every rejected
// case below.
TEST(XdgAgentLoginService, FindsTheAgentProgramThroughItsBundle) {
    AgentInstallation home;
    EXPECT_EQ(XdgAgentLoginService::executableOfBundle(home.bundle()), home.program());
    EXPECT_EQ(XdgAgentLoginService::forAgentBundle(home.bundle(), home.source())->agentExecutable(), home.program());

    struct Case {
        const char* label;
        const char* infoPlistText;  // null: no Info.plist at all
    };
    const std::vector<Case> cases = {
        {"no Info.plist", nullptr},
        {"no CFBundleExecutable", ""},
        {"an empty name", "<key>CFBundleExecutable</key><string></string>"},
        {"a number", "<key>CFBundleExecutable</key><integer>7</integer>"},
        {"a path out of the bundle", "<key>CFBundleExecutable</key><string>../../../../bin/sh</string>"},
        {"the parent folder", "<key>CFBundleExecutable</key><string>..</string>"},
    };
    // Each case gets its own fresh TempDir, so no Info.plist is left over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir other;
        // For the "no Info.plist" case the text is null and no file is written at all.
        if (c.infoPlistText) other.write("Other.app/Contents/Info.plist", infoPlist(c.infoPlistText));
        EXPECT_EQ(XdgAgentLoginService::executableOfBundle(other.path() + "/Other.app"), "");
    }
    // An empty bundle path also yields "" instead of a path built from nothing.
    EXPECT_EQ(XdgAgentLoginService::executableOfBundle(""), "");
}

TEST(XdgAgentLoginService, EnablingWritesTheEntryForThisAgentAndDisablingRemovesIt) {
    AgentInstallation home;
    auto service = XdgAgentLoginService::forAgentBundle(home.bundle(), home.source());
    EXPECT_EQ(service->loginItemsFolder(), home.autostart());
    // Before enabling, there is no entry, so the entry is not current.
    EXPECT_FALSE(service->isAgentLoginEntryCurrent());

    // The autostart folder does not exist yet on a fresh account.
    const auto enabled = service->setAgentStartsAtLogin(true);
    ASSERT_TRUE(enabled.done) << enabled.failure;
    EXPECT_EQ(enabled.path, home.entry());
    // Exec names the canonical program path, and the blank in "Vantrel 2.app" must survive quoting
    // and parsing intact.
    EXPECT_EQ(execProgram(home.entry()), fs::canonical(home.program()).string());
    EXPECT_TRUE(service->isAgentLoginEntryCurrent());

    // An entry of another installation's agent is not this one's.
    AgentInstallation elsewhere;
    // This service belongs to another installation's program but reads the same autostart folder,
    // so it sees home's entry and must not take it as its own.
    XdgAgentLoginService other(elsewhere.program(), home.source());
    EXPECT_FALSE(other.isAgentLoginEntryCurrent());

    const auto disabled = service->setAgentStartsAtLogin(false);
    ASSERT_TRUE(disabled.done) << disabled.failure;
    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_FALSE(service->isAgentLoginEntryCurrent());
    // Disabling again is no failure.
    EXPECT_TRUE(service->setAgentStartsAtLogin(false).done);
}

// A system folder holds an entry with the agent's file name, so disabling cannot simply delete. It
// must write a user entry that overrides the system one.
TEST(XdgAgentLoginService, DisablingSwitchesOffASystemEntryOfTheSameName) {
    AgentInstallation home;
    home.write("system/com.veltrax.demo.vantrelmenu.desktop",
               "[Desktop Entry]\nType=Application\nName=VantrelMenu\nExec=" + home.program() + "\n");
    XdgAgentLoginService service(home.program(), home.source({home.path() + "/system"}));
    ASSERT_TRUE(service.setAgentStartsAtLogin(false).done);
    std::string reason;
    auto entry = DesktopEntry::parse(test::fileContents(home.entry()), reason);
    ASSERT_TRUE(entry) << reason;
    // Hidden=true in the user's copy switches off the system entry of that name.
    EXPECT_EQ(entry->booleanValue("Hidden"), true);
    EXPECT_FALSE(service.isAgentLoginEntryCurrent());
}

// The capture keeps the logged failures out of the test output.
TEST(XdgAgentLoginService, FailuresNameTheFileAndTheReasonAndChangeNothing) {
    KVXLogCapture log;
    {
        SCOPED_TRACE("a file stands where the autostart folder's parent should be");
        AgentInstallation home;
        // A plain file named config makes it impossible to create config/autostart.
        home.write("config", "not a folder");
        XdgAgentLoginService service(home.program(), home.source());
        const auto result = service.setAgentStartsAtLogin(true);
        EXPECT_FALSE(result.done);
        // Even on failure, the result names the entry file that was meant to be written.
        EXPECT_EQ(result.path, home.entry());
        EXPECT_NE(result.failure.find("config/autostart"), std::string::npos) << result.failure;
        EXPECT_FALSE(service.isAgentLoginEntryCurrent());
    }
    {
        SCOPED_TRACE("the bundle names no program");
        AgentInstallation home;
        // The Info.plist is rewritten with no CFBundleExecutable, so the bundle names no program.
        home.write(AgentInstallation::kBundle + "/Contents/Info.plist", infoPlist(""));
        auto service = XdgAgentLoginService::forAgentBundle(home.bundle(), home.source());
        const auto result = service->setAgentStartsAtLogin(true);
        EXPECT_FALSE(result.done);
        EXPECT_EQ(result.path, home.entry());
        EXPECT_NE(result.failure.find("executable"), std::string::npos) << result.failure;
        // The failure happens before any folder is created.
        EXPECT_FALSE(fs::exists(home.autostart()));
        EXPECT_FALSE(service->isAgentLoginEntryCurrent());
    }
    {
        SCOPED_TRACE("the agent program is missing");
        AgentInstallation home;
        // The program named by the bundle is removed, so the failure must name the missing file
        // and no entry may appear.
        fs::remove(home.program());
        XdgAgentLoginService service(home.program(), home.source());
        const auto result = service.setAgentStartsAtLogin(true);
        EXPECT_FALSE(result.done);
        EXPECT_NE(result.failure.find("vantrel-menu"), std::string::npos) << result.failure;
        EXPECT_FALSE(fs::exists(home.entry()));
    }
}
