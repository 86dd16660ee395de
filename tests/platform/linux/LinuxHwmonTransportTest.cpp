/*
 * Tests the Linux hwmon transport, which answers controller-style records, four-character keys
 * with typed byte values, from the hwmon folders under a given root. Helpers build records, send
 * them through call and decode the value types: a big-endian key count, float fan speeds, signed
 * temperatures in 1/256 degrees and 16-byte fan-function texts. The tests cover fixture machines,
 * which chips and files become keys, number parsing and clamping, label cleaning, rescans through
 * refreshKeys and hot-plug hints, failed reads, refused writes, and that each read opens only its
 * own file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "agent/KVXSensorMonitorItem.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXSystemManagementController.h"
#include "platform/linux/LinuxHwmonTransport.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "tests/support/FakeHotPlugEventSource.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

std::uint32_t code(std::string_view name) { return LinuxHwmonTransport::codeOf(name); }

// Unpacks a key code with the first character taken from the top byte, the reverse of codeOf.
std::string nameOf(std::uint32_t code) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[i] = static_cast<char>(code >> (24 - 8 * i));
    return name;
}

// Expects the transport call itself to succeed; whether the key answered is in the output's
// result, which callers check.
KVXSMCRecord transact(LinuxHwmonTransport& transport, KVXSMCCommand command, std::string_view key,
                      std::uint32_t argument = 0) {
    KVXSMCRecord input, output;
    input.setKey(code(key));
    input.setCommand(command);
    input.setArgument(argument);
    EXPECT_EQ(transport.call(input, output), KVXSMCError::kSuccess);
    return output;
}

// A key's answered read, after asking its information as a client does; none when the key is unknown.
std::optional<KVXSMCRecord> readKey(LinuxHwmonTransport& transport, std::string_view key) {
    // Unknown keys are reported by the information request, so the read is skipped; a known key's
    // read must carry the same type and size the information gave.
    const KVXSMCRecord information = transact(transport, KVXSMCCommand::KeyInformation, key);
    if (information.result() == KVXSMCResult::kKeyNotFound) return std::nullopt;
    EXPECT_EQ(information.result(), KVXSMCResult::kSuccess) << key;
    KVXSMCRecord read = transact(transport, KVXSMCCommand::ReadBytes, key);
    EXPECT_EQ(read.dataType(), information.dataType()) << key;
    EXPECT_EQ(read.dataSize(), information.dataSize()) << key;
    return read;
}

// The keys in the order of their indices, as a client enumerates them after "#KEY".
std::vector<std::string> enumeratedKeys(LinuxHwmonTransport& transport) {
    const auto count = readKey(transport, "#KEY");
    if (!count) return {};
    EXPECT_EQ(nameOf(count->dataType()), "ui32");
    const auto data = count->data();
    // The count is four big-endian bytes: 0, 0, 0, 6 give 6 keys.
    const std::uint32_t n = (std::uint32_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < n; ++i) {
        // KeyAtIndex takes the index as argument with an empty key; one past the last index must
        // be not-found.
        const KVXSMCRecord answer = transact(transport, KVXSMCCommand::KeyAtIndex, "", i);
        EXPECT_EQ(answer.result(), KVXSMCResult::kSuccess) << i;
        keys.push_back(nameOf(answer.key()));
    }
    EXPECT_EQ(transact(transport, KVXSMCCommand::KeyAtIndex, "", n).result(), KVXSMCResult::kKeyNotFound);
    return keys;
}

// Decoders of the three value types the transport answers.
std::optional<double> speedOf(LinuxHwmonTransport& transport, std::string_view key) {
    const auto read = readKey(transport, key);
    if (!read || read->result() != KVXSMCResult::kSuccess) return std::nullopt;
    EXPECT_EQ(nameOf(read->dataType()), "flt ");
    EXPECT_EQ(read->dataSize(), 4u);
    float value;
    // The float is copied in machine byte order, unlike the big-endian count and temperature.
    std::memcpy(&value, read->data().data(), sizeof value);
    return value;
}

std::optional<double> temperatureOf(LinuxHwmonTransport& transport) {
    const auto read = readKey(transport, "TC0P");
    if (!read || read->result() != KVXSMCResult::kSuccess) return std::nullopt;
    EXPECT_EQ(nameOf(read->dataType()), "sp78");
    EXPECT_EQ(read->dataSize(), 2u);
    // Two big-endian bytes read as a signed 16-bit value in 1/256 degrees: 0x3400 is 13312, which
    // is 52.0 degrees.
    const auto raw = static_cast<std::int16_t>((read->data()[0] << 8) | read->data()[1]);
    return raw / 256.0;
}

std::optional<std::string> functionOf(LinuxHwmonTransport& transport, std::string_view key) {
    const auto read = readKey(transport, key);
    if (!read || read->result() != KVXSMCResult::kSuccess) return std::nullopt;
    EXPECT_EQ(nameOf(read->dataType()), "{fds");
    EXPECT_EQ(read->dataSize(), 16u);
    const auto data = read->data();
    // The first four bytes must be zero; the remaining twelve hold the text, cut at the first zero
    // byte, so a 12-byte label fills them without a terminator.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(data[i], 0) << key;
    std::string function(reinterpret_cast<const char*>(&data[4]), 12);
    return function.substr(0, function.find('\0'));
}

std::string fanKey(std::size_t index, std::string_view suffix) {
    // Indices 0–9 give digits and 10–35 give A–Z, so F0 to FZ name 36 fans; index 36 would give
    // '[', which is why F[Ac is no key.
    const char c = static_cast<char>(index < 10 ? '0' + index : 'A' + (index - 10));
    return "F" + std::string(1, c) + std::string(suffix);
}

// A tree of plain hwmonN folders with the attribute files a test gives.
class HwmonTree : public test::TempDir {
public:
    // Adds hwmonN with a `name` file and ATTRIBUTES; returns its folder below the root.
    std::string addChip(const std::string& name, const std::map<std::string, std::string>& attributes = {}) {
        // Chips are numbered in the order they are added, hwmon0, hwmon1 and so on; the name file
        // ends with a newline.
        const std::string folder = "sys/class/hwmon/hwmon" + std::to_string(chips_++);
        write(folder + "/name", name + "\n");
        for (const auto& [attribute, text] : attributes) write(folder + "/" + attribute, text);
        return folder;
    }
    // Absolute path of a file below the root, for making links and folders or removing files
    // directly.
    std::string real(const std::string& relativePath) const { return path() + "/" + relativePath; }

private:
    int chips_ = 0;
};

// An absent maximum or minimum means that key must not be answered.
struct FanExpectation {
    double rpm;
    std::optional<double> maximum;
    std::optional<double> minimum;
    std::string function;
};

struct FixtureExpectation {
    const char* fixture;
    std::vector<std::string> keys;
    std::optional<double> temperature;
    std::vector<FanExpectation> fans;
};

}  // namespace

TEST(LinuxHwmonTransport, FixtureMachines) {
    const FixtureExpectation cases[] = {
        // coretemp's package beats nct6775's CPUTIN and PECI; the unlabelled fan2 reading 0 is an empty
        // header, the labelled fan3 reading 0 a pump that stands still; the unlabelled fan4 keeps its number;
        // the nvme disk and acpitz are passed over.
        {"desktop-intel",
         {"#KEY", "F0Ac", "F0ID", "F0Mn", "F1Ac", "F1ID", "F1Mn", "F2Ac", "F2ID", "F2Mn", "F3Ac", "F3ID", "FNum",
          "TC0P"},
         52.0,
         {{1045, std::nullopt, 300, "CPU_FAN"},
          {0, std::nullopt, 0, "PUMP"},
          {812, std::nullopt, 200, "4"},
          {1530, std::nullopt, std::nullopt, "SYS_FAN2"}}},
        // Tdie, not the offset Tctl nor Tccd1 nor the graphics edge; the graphics fan at rest is listed.
        {"desktop-amd", {"#KEY", "F0Ac", "F0ID", "F0Mn", "F0Mx", "FNum", "TC0P"}, 51.25, {{0, 3300, 0, "1"}}},
        // The embedded controller keeps fan1 in its device folder; the wireless adapter is passed over.
        {"laptop", {"#KEY", "F0Ac", "F0ID", "FNum", "TC0P"}, 55.0, {{2650, std::nullopt, std::nullopt, "1"}}},
        {"nvme-only", {"#KEY", "FNum"}, std::nullopt, {}},
        {"none", {}, std::nullopt, {}},
    };
    // Each fixture is checked through raw records and through a controller built on the same
    // shared transport, which must fail to build exactly when the machine has no keys at all.
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.fixture);
        auto shared =
            std::make_shared<LinuxHwmonTransport>(test::fixturePath(std::string("hwmon/") + expected.fixture));
        LinuxHwmonTransport& transport = *shared;
        EXPECT_EQ(enumeratedKeys(transport), expected.keys);
        EXPECT_EQ(temperatureOf(transport), expected.temperature);
        // The controller lists the same keys and decodes the temperature alike.
        KVXLogCapture log;
        const auto controller = KVXSystemManagementController::init(shared);
        ASSERT_EQ(controller != nullptr, !expected.keys.empty());
        if (controller) {
            EXPECT_EQ(controller->availableKeys(), std::set<std::string>(expected.keys.begin(), expected.keys.end()));
            const auto degrees = controller->valueForPropertyWithKey("TC0P");
            EXPECT_EQ(degrees ? std::optional<double>(degrees->doubleValue()) : std::nullopt, expected.temperature);
        }
        // The none fixture answers no keys, not even FNum; every other gives FNum as one byte of
        // type ui8.
        const auto fanCount = readKey(transport, "FNum");
        if (expected.keys.empty()) {
            EXPECT_FALSE(fanCount);
            continue;
        }
        ASSERT_TRUE(fanCount);
        EXPECT_EQ(nameOf(fanCount->dataType()), "ui8 ");
        EXPECT_EQ(fanCount->data()[0], expected.fans.size());
        // Fans are addressed as F0, F1 and so on in the expected order.
        for (std::size_t i = 0; i < expected.fans.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(speedOf(transport, fanKey(i, "Ac")), expected.fans[i].rpm);
            EXPECT_EQ(speedOf(transport, fanKey(i, "Mx")), expected.fans[i].maximum);
            EXPECT_EQ(speedOf(transport, fanKey(i, "Mn")), expected.fans[i].minimum);
            EXPECT_EQ(functionOf(transport, fanKey(i, "ID")), expected.fans[i].function);
        }
    }
}

TEST(LinuxHwmonTransport, MalformedSpeedFilesLeaveTheKeyOut) {
    // 74 characters whose value is 1045: rejected for the length, not the value.
    const std::string overlong = std::string(70, '0') + "1045";
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1045\n", 1045},
        {"  1045 \n", 1045},
        {"4000000000\n", 4e9},  // no 16-bit limit
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"fast\n", std::nullopt},
        {"-100\n", std::nullopt},
        {"10 45\n", std::nullopt},
        {"184467440737095516160\n", std::nullopt},
        {overlong.c_str(), std::nullopt},
    };
    // Each bad text leaves out every key it feeds; 184467440737095516160 is ten times 2^64 and
    // cannot fit, while 4000000000 is kept.
    for (const auto& [text, speed] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        HwmonTree tree;
        // fan2 keeps a readable fan present, so that a left-out fan1 shows as a missing key.
        tree.addChip("nct6775", {{"fan1_input", "700\n"},
                                 {"fan1_max", text},
                                 {"fan1_min", text},
                                 {"fan2_input", text},
                                 {"fan2_label", "REAR\n"}});
        LinuxHwmonTransport transport(tree.path());
        // fan1 reads 700, so F0 stays while its maximum and minimum follow the text; fan2 is F1
        // and its speed is the text, so with a bad text that fan and its label vanish.
        EXPECT_EQ(speedOf(transport, "F0Mx"), speed);
        EXPECT_EQ(speedOf(transport, "F0Mn"), speed);
        EXPECT_EQ(speedOf(transport, "F1Ac"), speed);
        EXPECT_EQ(readKey(transport, "F0Mx").has_value(), speed.has_value());
        EXPECT_EQ(readKey(transport, "F1Ac").has_value(), speed.has_value());
        EXPECT_EQ(functionOf(transport, "F1ID"), speed ? std::optional<std::string>("REAR") : std::nullopt);
    }
}

// Millidegrees become 1/256 degrees rounded to the nearest step and clamped to the signed 16-bit
// range: 45123 gives 11551.488 → 11551; 200000 gives 51200, clamped to 32767; −300000 gives
// −76800, clamped to −32768, which is −128.0.
TEST(LinuxHwmonTransport, TemperatureTextsAsSp78) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"45000\n", 45.0},
        {"45123\n", 11551 / 256.0},  // 11551.488 rounded
        {"-12500\n", -12.5},
        {"200000\n", 32767 / 256.0},  // clamped
        {"-300000\n", -128.0},
        {"", std::nullopt},
        {"hot\n", std::nullopt},
        {"--5\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
    };
    for (const auto& [text, degrees] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        HwmonTree tree;
        tree.addChip("coretemp", {{"temp1_label", "Package id 0\n"}, {"temp1_input", text}});
        LinuxHwmonTransport transport(tree.path());
        EXPECT_EQ(temperatureOf(transport), degrees);
    }
}

// Labels are trimmed, inner runs of whitespace become one space, and the text is cut to 12 bytes:
// the 16-letter label keeps its first twelve.
TEST(LinuxHwmonTransport, LabelsBecomeTheFunctionText) {
    const std::pair<const char*, const char*> cases[] = {
        {"CPU_FAN\n", "CPU_FAN"},
        {"  Front\nFan \n", "Front Fan"},
        {"\tRear\tFan\r\n", "Rear Fan"},
        {"ABCDEFGHIJKL\n", "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLMNOP\n", "ABCDEFGHIJKL"},
        // 'ä' would straddle the twelfth byte: it goes whole.
        {"L\xC3\xBC"
         "fter Geh\xC3\xA4use\n",
         "L\xC3\xBC"
         "fter Geh"},
        {"Fan\xFF\n", "Fan\xEF\xBF\xBD"},
        {" \n\n", "1"},  // a blank label names nothing: the fan's number stands
    };
    // A lone 0xFF byte is not valid UTF-8 and comes back as the three bytes of U+FFFD.
    for (const auto& [label, function] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(label)));
        HwmonTree tree;
        tree.addChip("nct6775", {{"fan1_input", "900\n"}, {"fan1_label", label}});
        LinuxHwmonTransport transport(tree.path());
        EXPECT_EQ(functionOf(transport, "F0ID"), function);
    }
}

// Whether a fan reading 0 at the scan is listed depends on its chip: the board chips here drop
// unlabelled or blank-labelled ones, while the laptop and graphics chips list them.
TEST(LinuxHwmonTransport, FansReadingZeroAtTheScan) {
    struct Case {
        const char* chip;
        std::optional<std::string> label;
        const char* speed;
        bool listed;
    };
    const Case cases[] = {
        {"nct6775", std::nullopt, "0\n", false},  // an empty header
        {"nct6775", " \n", "0\n", false},         // a blank label names nothing
        {"nct6775", "PUMP\n", "0\n", true},
        {"nct6775", std::nullopt, "640\n", true},
        {"it8728", std::nullopt, "0\n", false},
        {"f71882fg", std::nullopt, "0\n", false},
        // A laptop's fan at rest: its controller names a fan that exists.
        {"thinkpad", std::nullopt, "0\n", true},
        {"dell_smm", std::nullopt, "0\n", true},
        {"amdgpu", std::nullopt, "0\n", true},  // a graphics card's fan stops when idle
        {"nouveau", std::nullopt, "0\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + testing::PrintToString(c.label) + " " + c.speed);
        HwmonTree tree;
        std::map<std::string, std::string> attributes{{"fan1_input", c.speed}};
        if (c.label) attributes["fan1_label"] = *c.label;
        tree.addChip(c.chip, attributes);
        LinuxHwmonTransport transport(tree.path());
        // FNum counts the listed fans, and F0Ac exists only when that one fan is listed.
        EXPECT_EQ(readKey(transport, "FNum")->data()[0], c.listed ? 1 : 0);
        EXPECT_EQ(readKey(transport, "F0Ac").has_value(), c.listed);
    }
}

TEST(LinuxHwmonTransport, ABoardHeaderIsListedOnceItTurnsAndChipsFollowRescans) {
    HwmonTree tree;
    // A laptop fan at rest at start, and a board with two empty-looking headers.
    const std::string laptop = tree.addChip("thinkpad", {{"fan1_input", "0\n"}});
    const std::string board = tree.addChip("nct6798", {{"fan1_input", "0\n"}, {"fan2_input", "0\n"}});
    LinuxHwmonTransport transport(tree.path());
    // Reads FNum and then each fan's function text, with ? for one that cannot be read.
    const auto functions = [&transport] {
        std::vector<std::string> out;
        const auto count = readKey(transport, "FNum");
        for (std::size_t i = 0; count && i < count->data()[0]; ++i)
            out.push_back(functionOf(transport, fanKey(i, "ID")).value_or("?"));
        return out;
    };
    EXPECT_EQ(functions(), std::vector<std::string>{"1"});  // the laptop's fan, at 0
    EXPECT_EQ(speedOf(transport, "F0Ac"), 0);
    // refreshKeys(false) returns whether the key list changed after re-reading the known chips; it
    // does not look for new chips.
    EXPECT_FALSE(transport.refreshKeys(false));

    // The laptop's fan spins up: it was listed all along, nothing changes.
    tree.write(laptop + "/fan1_input", "2900\n");
    EXPECT_FALSE(transport.refreshKeys(false));
    EXPECT_EQ(speedOf(transport, "F0Ac"), 2900);

    // A fan on the board's second header starts (chips in name order: the board's first).
    tree.write(board + "/fan2_input", "850\n");
    // nct6798 sorts before thinkpad, so the newly turning board header becomes F0 and the laptop's
    // fan moves to F1.
    EXPECT_TRUE(transport.refreshKeys(false));
    EXPECT_EQ(functions(), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(speedOf(transport, "F0Ac"), 850);
    // Once seen turning it stays, also at rest and after a rescan.
    tree.write(board + "/fan2_input", "0\n");
    EXPECT_FALSE(transport.refreshKeys(false));
    EXPECT_FALSE(transport.refreshKeys(true));
    EXPECT_EQ(functions(), (std::vector<std::string>{"2", "1"}));

    // A chip that appears later is found by a rescan only; one that goes, likewise.
    const std::string later = tree.addChip("dell_smm", {{"fan1_input", "1200\n"}, {"fan1_label", "Processor Fan\n"}});
    EXPECT_FALSE(transport.refreshKeys(false));
    EXPECT_EQ(functions(), (std::vector<std::string>{"2", "1"}));
    // dell_smm sorts before nct6798, so the new chip's fan comes first, its 13-byte label cut to
    // twelve.
    EXPECT_TRUE(transport.refreshKeys(true));
    EXPECT_EQ(functions(), (std::vector<std::string>{"Processor Fa", "2", "1"}));
    EXPECT_EQ(speedOf(transport, "F0Ac"), 1200);
    std::filesystem::remove_all(tree.real(later));
    // The rescan after the folder is removed drops that fan; no chip here has a temperature or a
    // minimum, so the keys are the counts and two fans' speed and function.
    EXPECT_TRUE(transport.refreshKeys(true));
    EXPECT_EQ(functions(), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(enumeratedKeys(transport), (std::vector<std::string>{"#KEY", "F0Ac", "F0ID", "F1Ac", "F1ID", "FNum"}));
}

// Builds the sensor instrument and a menu item on a transport over a live tree, with a fake
// hot-plug source and a test status bar installed; each tick samples and updates the item.
TEST(LinuxHwmonTransport, FansThatAppearReachTheSensorItemAfterAHint) {
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    KVXServices withBar = KVXServices::current();
    withBar.statusBar = std::make_shared<test::TestStatusBar>();
    KVXServices::install(withBar);
    auto hints = std::make_shared<test::FakeHotPlugEventSource>();
    KVXSources sources;
    sources.hotPlugEvents = hints;
    KVXSources::install(sources);
    HwmonTree tree;
    tree.addChip("coretemp", {{"temp1_label", "Package id 0\n"}, {"temp1_input", "48000\n"}});
    const std::string board = tree.addChip("nct6775", {{"fan1_input", "0\n"}});
    auto transport = std::make_shared<LinuxHwmonTransport>(tree.path());
    auto sensors = std::make_shared<KVXSensorInstrument>(
        std::shared_ptr<KVXSystemManagementController>(KVXSystemManagementController::init(transport)));
    KVXSensorMonitorItem item(sensors);
    ASSERT_TRUE(item.initWithCellConfiguration(KVXArray{"KVXTemperatureMenuBarCell:N"}));
    const auto tick = [&] {
        sensors->collectNewSample();
        item.updateInterface();
    };
    tick();
    EXPECT_EQ(item.fanCount(), 0u);
    // The hot-plug source has a listener after the first tick.
    EXPECT_TRUE(hints->isListenedTo());

    // The board's fan begins to turn: listed at the next sample.
    tree.write(board + "/fan1_input", "640\n");
    // A board fan that starts turning is listed at the next sample without any hint.
    tick();
    ASSERT_EQ(item.fanCount(), 1u);
    EXPECT_EQ(item.localizedNameOfFanAtIndex(0), "Fan '1'");
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 640);

    // A fan controller is plugged in: the kernel's hint has the next sample rescan.
    tree.addChip("corsaircpro", {{"fan1_input", "1100\n"}, {"fan1_label", "fan1 4pin\n"}});
    // A new chip is not seen without a hint, and a hint of another kind brings no rescan either.
    tick();
    EXPECT_EQ(item.fanCount(), 1u);
    hints->hint(KVXIORegistry::kNetKind);  // not the sensors' hint
    tick();
    EXPECT_EQ(item.fanCount(), 1u);
    // corsaircpro sorts after coretemp, which has no fans, and before nct6775, so its fan becomes
    // index 0 and the board's moves to 1.
    hints->hint(KVXHotPlugEventSource::kSensorKind);
    tick();
    ASSERT_EQ(item.fanCount(), 2u);
    EXPECT_EQ(item.localizedNameOfFanAtIndex(0), "Fan 'fan1 4pin'");
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 1100);
    EXPECT_EQ(sensors->mainProcessorTemperature(), 48.0);
    // Resets the sources so later tests start without the fake hint source.
    KVXSources::install(KVXSources{});
}

TEST(LinuxHwmonTransport, AMachineWithoutSensorsAtStartTakesTheDeviceThatComes) {
    test::TestServices services;
    HwmonTree tree;
    std::filesystem::create_directories(tree.real("sys/class/hwmon"));
    auto hints = std::make_shared<test::FakeHotPlugEventSource>();
    KVXSources sources;
    sources.hotPlugEvents = hints;
    sources.sensorTransport = std::make_shared<LinuxHwmonTransport>(tree.path());
    KVXSources::install(sources);
    KVXLogCapture log;
    // With no hwmon chips at start the instrument has no controller; after chips appear and a
    // sensor hint arrives, the next sample builds one and sets the sensor list generation to 1.
    const auto sensors = KVXSensorInstrument::sharedSensorInstrument();
    sensors->collectNewSample();
    EXPECT_EQ(sensors->smc(), nullptr);
    EXPECT_EQ(sensors->numberOfFans(), 0u);

    tree.addChip("thinkpad", {{"fan1_input", "0\n"}});
    tree.addChip("coretemp", {{"temp1_label", "Package id 0\n"}, {"temp1_input", "51000\n"}});
    hints->hint(KVXHotPlugEventSource::kSensorKind);
    sensors->collectNewSample();
    ASSERT_NE(sensors->smc(), nullptr);
    EXPECT_EQ(sensors->sensorListGeneration(), 1u);
    ASSERT_EQ(sensors->numberOfFans(), 1u);
    EXPECT_EQ(sensors->locationIdentifierForFanAtIndex(0), "1");
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(0), 0);
    EXPECT_EQ(sensors->mainProcessorTemperature(), 51.0);
    KVXSources::install(KVXSources{});
}

TEST(LinuxHwmonTransport, UnreadableFilesLeaveTheKeyOut) {
    HwmonTree tree;
    const std::string chip = tree.addChip("nct6775", {{"fan3_input", "1200\n"}, {"temp1_label", "CPUTIN\n"}});
    // fan1_input is a link to nothing, fan2_input a folder and temp1_input a dangling link: none
    // can be read at the scan, so only fan3 is listed, as F0, and no temperature key exists.
    std::filesystem::create_symlink("../../../devices/platform/gone/fan1_input", tree.real(chip + "/fan1_input"));
    std::filesystem::create_directories(tree.real(chip + "/fan2_input"));
    std::filesystem::create_symlink("nowhere", tree.real(chip + "/temp1_input"));
    LinuxHwmonTransport transport(tree.path());
    EXPECT_EQ(enumeratedKeys(transport), (std::vector<std::string>{"#KEY", "F0Ac", "F0ID", "FNum"}));
    EXPECT_EQ(speedOf(transport, "F0Ac"), 1200);
}

TEST(LinuxHwmonTransport, TheProcessorTemperatureChosen) {
    using Chip = std::pair<const char*, std::map<std::string, std::string>>;
    struct Case {
        const char* what;
        std::vector<Chip> chips;
        std::optional<double> degrees;
    };
    // Builds one temp1 sensor; an empty label writes no label file at all.
    const auto sensor = [](const char* label, const char* millidegrees) {
        std::map<std::string, std::string> attributes{{"temp1_input", millidegrees}};
        if (*label) attributes["temp1_label"] = label;
        return attributes;
    };
    // The cases give the choice order: a coretemp package before a core, Core 0 among cores, Tdie
    // before Tctl, Tctl before acpitz, a board's CPUTIN or PECI sensor, then acpitz's first zone;
    // an unreadable package falls to a core, and graphics, disk, wireless and battery chips, Tccd1
    // and SYSTIN are never used.
    const Case cases[] = {
        {"the lowest package of several",
         {{"coretemp", {{"temp1_label", "Package id 1"}, {"temp1_input", "60000"}}},
          {"coretemp", {{"temp1_label", "Package id 0"}, {"temp1_input", "50000"}}}},
         50},
        {"a package before a core",
         {{"coretemp", {{"temp1_label", "Core 0"}, {"temp1_input", "40000"}}},
          {"coretemp", {{"temp2_label", "Package id 0"}, {"temp2_input", "50000"}}}},
         50},
        {"Tdie before Tctl",
         {{"k10temp",
           {{"temp1_label", "Tctl"}, {"temp1_input", "70000"}, {"temp2_label", "Tdie"}, {"temp2_input", "60000"}}}},
         60},
        {"Tctl alone", {{"acpitz", sensor("", "30000")}, {"k10temp", sensor("Tctl", "70000")}}, 70},
        {"zenpower's Tdie", {{"zenpower", sensor("Tdie", "64000")}}, 64},
        {"the first core without a package",
         {{"coretemp",
           {{"temp1_label", "Core 1"}, {"temp1_input", "47000"}, {"temp2_label", "Core 0"}, {"temp2_input", "45000"}}},
          {"acpitz", sensor("", "30000")}},
         45},
        {"a board's processor sensor",
         {{"acpitz", sensor("", "27000")},
          {"nct6775",
           {{"temp1_label", "SYSTIN"}, {"temp1_input", "30000"}, {"temp2_label", "CPUTIN"}, {"temp2_input", "41000"}}}},
         41},
        {"a board's PECI sensor", {{"nct6683", sensor("PECI 0", "39000")}}, 39},
        {"acpitz's first zone",
         {{"acpitz", {{"temp1_input", "28000"}, {"temp2_input", "40000"}}}, {"it8728", sensor("SYSTIN", "35000")}},
         28},
        {"a coretemp package that cannot be read",
         {{"coretemp", sensor("Package id 0", "n/a")}, {"coretemp", sensor("Core 0", "44000")}},
         44},
        {"never graphics, disks, wireless adapters or batteries",
         {{"amdgpu", sensor("CPU edge", "45000")},
          {"radeon", sensor("CPU", "45000")},
          {"i915", sensor("CPU", "45000")},
          {"xe", sensor("CPU", "45000")},
          {"nvme", sensor("CPU", "38000")},
          {"drivetemp", sensor("CPU", "38000")},
          {"iwlwifi_1", sensor("CPU", "41000")},
          {"ath11k_hwmon", sensor("CPU", "41000")},
          {"mt7921_phy0", sensor("CPU", "41000")},
          {"BAT0", sensor("CPU", "29000")},
          {"hidpp_battery_0", sensor("CPU", "29000")}},
         std::nullopt},
        {"none of the kinds",
         {{"nct6775", sensor("SYSTIN", "30000")}, {"k10temp", sensor("Tccd1", "48000")}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HwmonTree tree;
        for (const auto& [name, attributes] : c.chips) tree.addChip(name, attributes);
        LinuxHwmonTransport transport(tree.path());
        EXPECT_EQ(temperatureOf(transport), c.degrees);
    }
}

TEST(LinuxHwmonTransport, FansInChipAndChannelOrderUpTo36) {
    HwmonTree tree;
    // Two chips of one name: the device path orders them, not the hwmonN number.
    std::map<std::string, std::string> later, earlier;
    for (int channel = 1; channel <= 30; ++channel) {
        later["fan" + std::to_string(channel) + "_input"] = "1000\n";
        later["fan" + std::to_string(channel) + "_label"] = "B" + std::to_string(channel) + "\n";
    }
    for (int channel = 1; channel <= 10; ++channel) {
        earlier["fan" + std::to_string(channel) + "_input"] = "1000\n";
        earlier["fan" + std::to_string(channel) + "_label"] = "A" + std::to_string(channel) + "\n";
    }
    const std::string second = tree.addChip("it8728", later);
    const std::string first = tree.addChip("it8728", earlier);
    std::filesystem::create_directories(tree.real("sys/devices/platform/it87.552"));
    std::filesystem::create_directories(tree.real("sys/devices/platform/it87.2608"));
    std::filesystem::create_symlink("../../../devices/platform/it87.552", tree.real(second + "/device"));
    std::filesystem::create_symlink("../../../devices/platform/it87.2608", tree.real(first + "/device"));
    tree.addChip("acpitz", {{"temp1_input", "30000\n"}});
    LinuxHwmonTransport transport(tree.path());
    // 36 is the most fans keyed; the acpitz sensor adds TC0P.
    EXPECT_EQ(readKey(transport, "FNum")->data()[0], 36);
    std::vector<std::string> functions;
    for (std::size_t i = 0; i < 36; ++i) functions.push_back(functionOf(transport, fanKey(i, "ID")).value_or("-"));
    std::vector<std::string> expected;
    for (int channel = 1; channel <= 10; ++channel) expected.push_back("A" + std::to_string(channel));
    for (int channel = 1; channel <= 26; ++channel) expected.push_back("B" + std::to_string(channel));
    EXPECT_EQ(functions, expected);
    EXPECT_FALSE(readKey(transport, "F[Ac"));
    // #KEY, FNum, 36 fans with Ac and ID each (no min or max files), and TC0P: 75 keys.
    EXPECT_EQ(enumeratedKeys(transport).size(), 1u + 1u + 36u * 2u + 1u);
}

// A key found at the scan still exists when its file later empties, fills with garbage or goes
// away; its read answers a failure other than not-found, logs nothing, and succeeds again once the
// file is good.
TEST(LinuxHwmonTransport, AFailedReadAnswersAControllerFailureQuietly) {
    HwmonTree tree;
    const std::string chip =
        tree.addChip("nct6775", {{"fan1_input", "900\n"}, {"temp2_label", "CPUTIN\n"}, {"temp2_input", "41000\n"}});
    LinuxHwmonTransport transport(tree.path());
    KVXLogCapture log;
    const std::pair<const char*, const char*> cases[] = {{"fan1_input", "F0Ac"}, {"temp2_input", "TC0P"}};
    for (const auto& [file, key] : cases) {
        SCOPED_TRACE(key);
        for (const char* damage : std::initializer_list<const char*>{"", "garbage\n", nullptr}) {
            if (damage)
                tree.write(chip + "/" + file, damage);
            else
                std::filesystem::remove(tree.real(chip + "/" + file));
            const auto read = readKey(transport, key);
            ASSERT_TRUE(read);
            EXPECT_NE(read->result(), KVXSMCResult::kSuccess);
            EXPECT_NE(read->result(), KVXSMCResult::kKeyNotFound);
        }
        tree.write(chip + "/" + file, "1000\n");
        EXPECT_EQ(readKey(transport, key)->result(), KVXSMCResult::kSuccess);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// The laptop fixture has one fan with no maximum and no TC0D; key names are case sensitive, so
// fnum is unknown.
TEST(LinuxHwmonTransport, UnknownKeysAndCommands) {
    LinuxHwmonTransport transport(test::fixturePath("hwmon/laptop"));
    for (auto command : {KVXSMCCommand::KeyInformation, KVXSMCCommand::ReadBytes})
        for (const char* key : {"TC0D", "F1Ac", "F0Mx", "fnum"})
            EXPECT_EQ(transact(transport, command, key).result(), KVXSMCResult::kKeyNotFound) << key;
    // A record for a known key with a byte set at offset 42 and no command given gets a failed
    // result, while the transport call itself still succeeds.
    KVXSMCRecord input, output;
    input.setKey(code("F0Ac"));
    input.bytes[42] = 7;
    EXPECT_EQ(transport.call(input, output), KVXSMCError::kSuccess);
    EXPECT_NE(output.result(), KVXSMCResult::kSuccess);
    EXPECT_NE(output.result(), KVXSMCResult::kKeyNotFound);
}

TEST(LinuxHwmonTransport, WritesAreRefused) {
    HwmonTree tree;
    const std::string chip =
        tree.addChip("nct6775", {{"fan1_input", "900\n"}, {"fan1_min", "300\n"}, {"fan1_label", "CPU_FAN\n"}});
    LinuxHwmonTransport transport(tree.path());
    // Every write is answered with a failure result, whether the key is a speed, the count or the
    // function text.
    for (const char* key : {"F0Mn", "F0Ac", "FNum", "F0ID"}) {
        SCOPED_TRACE(key);
        KVXSMCRecord input, output;
        input.setKey(code(key));
        input.setCommand(KVXSMCCommand::WriteBytes);
        input.setDataSize(4);
        const float speed = 1500;
        std::memcpy(input.data().data(), &speed, sizeof speed);
        EXPECT_EQ(transport.call(input, output), KVXSMCError::kSuccess);
        EXPECT_NE(output.result(), KVXSMCResult::kSuccess);
        EXPECT_NE(output.result(), KVXSMCResult::kKeyNotFound);
    }
    // Through the controller: the key's size matches, the write goes out and is refused.
    KVXLogCapture log;
    // The controller sends a 4-byte float to F0Mn, matching the key's size; the refusal leaves
    // both files unchanged and the minimum still reads 300.
    auto controller = KVXSystemManagementController::init(std::make_shared<LinuxHwmonTransport>(tree.path()));
    ASSERT_TRUE(controller);
    const float speed = 1500;
    EXPECT_FALSE(controller->writeRawBytesLengthToSMCKey(reinterpret_cast<const std::uint8_t*>(&speed), 4, "F0Mn"));
    EXPECT_EQ(test::fileContents(tree.real(chip + "/fan1_min")), "300\n");
    EXPECT_EQ(test::fileContents(tree.real(chip + "/fan1_input")), "900\n");
    EXPECT_EQ(speedOf(transport, "F0Mn"), 300);
    EXPECT_EQ(readKey(transport, "FNum")->data()[0], 1);
}

TEST(LinuxHwmonTransport, EachReadOpensItsOneFileOnce) {
    HwmonTree tree;
    const std::string chip = tree.addChip("nct6775", {{"fan1_input", "900\n"},
                                                      {"fan1_max", "2000\n"},
                                                      {"fan2_input", "800\n"},
                                                      {"temp1_label", "CPUTIN\n"},
                                                      {"temp1_input", "41000\n"}});
    LinuxHwmonTransport transport(tree.path());
    // A nonblocking inotify watch reports each open of a file in the chip folder, so the test can
    // count the opens per request.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, tree.real(chip).c_str(), IN_OPEN), 0);
    // The files opened since the last call, by name.
    const auto opened = [&] {
        std::map<std::string, int> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(watcher, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                ++names[event->len ? event->name : "."];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return names;
    };
    const std::pair<const char*, std::map<std::string, int>> cases[] = {
        {"F0Ac", {{"fan1_input", 1}}},
        {"F0Mx", {{"fan1_max", 1}}},
        {"F1Ac", {{"fan2_input", 1}}},
        {"TC0P", {{"temp1_input", 1}}},
        {"F0ID", {}},
        {"FNum", {}},
        {"#KEY", {}},
    };
    for (const auto& [key, files] : cases) {
        SCOPED_TRACE(key);
        // Information and index requests open no file; a read opens only its own file, once, and
        // the function text, the count and #KEY are answered without opening any.
        transact(transport, KVXSMCCommand::KeyInformation, key);
        transact(transport, KVXSMCCommand::KeyAtIndex, "", 2);
        EXPECT_EQ(opened(), (std::map<std::string, int>{}));
        transact(transport, KVXSMCCommand::ReadBytes, key);
        EXPECT_EQ(opened(), files);
    }
    ::close(watcher);
}

TEST(LinuxHwmonTransport, FixtureMachinesThroughTheSensorInstrument) {
    struct Fan {
        std::string identifier;
        double rpm;
        double maximum;
    };
    struct Case {
        const char* fixture;
        double temperature;
        std::vector<Fan> fans;
    };
    // The value the instrument reports when no temperature is known, expected for the fixtures
    // without a TC0P key.
    const double undefined = KVXSensorInstrument::undefinedSensorValue();
    // Fans without a label carry their chip's number; without a maximum they get 10000.
    const Case cases[] = {
        {"desktop-intel",
         52.0,
         {{"CPU_FAN", 1045, 10000}, {"PUMP", 0, 10000}, {"4", 812, 10000}, {"SYS_FAN2", 1530, 10000}}},
        {"desktop-amd", 51.25, {{"1", 0, 3300}}},
        {"laptop", 55.0, {{"1", 2650, 10000}}},
        {"nvme-only", undefined, {}},
        {"none", undefined, {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.fixture);
        KVXLogCapture log;
        auto transport =
            std::make_shared<LinuxHwmonTransport>(test::fixturePath(std::string("hwmon/") + expected.fixture));
        KVXSensorInstrument instrument(
            std::shared_ptr<KVXSystemManagementController>(KVXSystemManagementController::init(transport)));
        instrument.collectNewSample();
        EXPECT_EQ(instrument.mainProcessorTemperature(), expected.temperature);
        // The access key is TC0P whenever a temperature was found.
        EXPECT_EQ(instrument.temperatureAccessKey(),
                  expected.temperature != undefined ? std::optional<std::string>("TC0P") : std::nullopt);
        ASSERT_EQ(instrument.numberOfFans(), expected.fans.size());
        for (std::size_t i = 0; i < expected.fans.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(instrument.locationIdentifierForFanAtIndex(i), expected.fans[i].identifier);
            EXPECT_EQ(instrument.roundsPerMinuteForFanAtIndex(i), expected.fans[i].rpm);
            EXPECT_EQ(instrument.maxSpecifiedRoundsPerMinuteForFanAtIndex(i), expected.fans[i].maximum);
        }
    }
}

TEST(LinuxHwmonTransport, IsTheSensorTransportOfTheLinuxSources) {
    // linuxInstrumentSources takes its hwmon folders from the given root too, so the shared
    // controller sees the laptop fixture's five keys; resetting the sources at the end keeps this
    // out of later tests.
    KVXSources::install(linuxInstrumentSources(test::fixturePath("hwmon/laptop")));
    const auto controller = KVXSystemManagementController::controller();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->availableKeys(), (std::set<std::string>{"#KEY", "F0Ac", "F0ID", "FNum", "TC0P"}));
    const auto instrument = KVXSensorInstrument::sharedSensorInstrument();
    instrument->collectNewSample();
    EXPECT_EQ(instrument->mainProcessorTemperature(), 55.0);
    EXPECT_EQ(instrument->roundsPerMinuteForFanAtIndex(0), 2650);
    KVXSources::install(KVXSources{});
}
