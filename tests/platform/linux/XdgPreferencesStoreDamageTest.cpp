// Settings files damaged the way a machine crash leaves them (runs of NUL
// bytes) are read as every start of a program reads them: the file is kept
// aside as ".corrupt", the domain reads as empty so the defaults apply, and the
// next start reads on without stopping at the same file again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "com.veltrax.demo.vantrel";
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A settings file as the configuration application writes it.
std::string settingsFile() {
    return KVXPropertyList::toXML(KVXValue(KVXDictionary{
                                      {"ProcessorTopic-IsActive", KVXValue(true)},
                                      {"ProcessorTopic-MenuBarConfiguration", KVXValue(KVXArray{"Label:CPU"})},
                                      {"PreferencesTopic-TemperatureUnit", KVXValue(1)},
                                  }))
        .value();
}

struct Damage {
    const char* label;
    std::string (*apply)(std::string);
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> cases = {
        {"NUL inside a string",
         [](std::string text) {
             text.insert(text.find("Label:CPU") + 5, 1, '\0');
             return text;
         }},
        {"16 zero bytes over the middle",
         [](std::string text) {
             text.replace(text.size() / 2, 16, std::string(16, '\0'));
             return text;
         }},
        {"16 zero bytes inserted in the middle",
         [](std::string text) {
             text.insert(text.size() / 2, std::string(16, '\0'));
             return text;
         }},
        {"NUL at the end", [](std::string text) { return text + std::string(1, '\0'); }},
        {"zero bytes only", [](std::string text) { return std::string(text.size(), '\0'); }},
    };
    return cases;
}

TEST(XdgPreferencesStoreDamage, DamagedFileIsKeptAsideAndTheDefaultsApply) {
    for (const Damage& damage : damages()) {
        for (auto scope : {KVXPreferencesScope::AnyHost, KVXPreferencesScope::CurrentHost}) {
            SCOPED_TRACE(std::string(damage.label) +
                         (scope == KVXPreferencesScope::AnyHost ? " (any host)" : " (current host)"));
            test::TempDir temporary;
            const std::string folder = temporary.path() + "/vantrel";
            const std::string path = XdgPreferencesStore(folder, kMachine).pathForDomain(kDomain, scope);
            const std::string damaged = damage.apply(settingsFile());
            writeBytes(path, damaged);

            // First start: the file is refused, kept aside byte for byte, and
            // the domain reads as empty.
            {
                KVXLogCapture log;
                EXPECT_TRUE(XdgPreferencesStore(folder, kMachine).copyDomain(kDomain, scope).empty());
                EXPECT_TRUE(log.contains("KVXPropertyList: property list from '" + path + "' holds a NUL byte."));
                EXPECT_TRUE(log.contains("XdgPreferencesStore: '" + path + "' is not a readable settings file"));
                EXPECT_EQ(log.lines().size(), 2u);
            }
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(readBytes(path + ".corrupt"), damaged);

            // Next start: nothing left to refuse, nothing logged.
            {
                KVXLogCapture log;
                EXPECT_TRUE(XdgPreferencesStore(folder, kMachine).copyDomain(kDomain, scope).empty());
                EXPECT_TRUE(log.lines().empty()) << log.lines().front();
            }

            // The next write starts a fresh file and keeps the copy aside.
            XdgPreferencesStore store(folder, kMachine);
            ASSERT_TRUE(store.setValue(kDomain, scope, "PassedFirstStart", KVXValue(592)));
            EXPECT_EQ(KVXValue(store.copyDomain(kDomain, scope)),
                      KVXValue(KVXDictionary{{"PassedFirstStart", KVXValue(592)}}));
            EXPECT_EQ(readBytes(path + ".corrupt"), damaged);
        }
    }
}

}  // namespace
