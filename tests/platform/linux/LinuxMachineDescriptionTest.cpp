/*
 * Tests how a Linux machine's model and board names are read from files under a chosen root
 * directory. parseAttribute turns raw file bytes into one clean line of at most 256 bytes of valid
 * UTF-8, with bad bytes shown as '?'. read() prefers the DMI product and board names and falls
 * back to the device-tree model for the model code. Each run builds a fresh FixtureRoot, so tests
 * never touch the real /sys or /proc. Unreadable or oversized files count as absent and log one
 * line naming the path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/KVXLog.h"
#include "platform/linux/LinuxMachineDescription.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

// Device-tree files end in a NUL, so text stops at the first NUL. Only the first line is kept,
// surrounding whitespace is trimmed, and a tab inside becomes '?'. A lone 0xff and a lead byte cut
// off at the end ("cut \xc3") each become one '?'. Well-formed multibyte UTF-8 passes through
// unchanged.
TEST(LinuxMachineDescription, AttributeTexts) {
    const struct {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {"OptiPlex 7090\n", "OptiPlex 7090"},
        {std::string_view("Raspberry Pi 4 Model B Rev 1.4\0", 31), "Raspberry Pi 4 Model B Rev 1.4"},
        {std::string_view("model\0garbage after the terminator", 34), "model"},
        {"  padded \t\n", "padded"},
        {"first line\nsecond line\n", "first line"},
        {"", ""},
        {"\n", ""},
        {"tab\tinside", "tab?inside"},
        {"bad \xff byte", "bad ? byte"},
        {"cut \xc3", "cut ?"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(LinuxMachineDescription::parseAttribute(c.text), c.expected) << c.text;

    // Long values are cut to 256 bytes, never inside a character.
    EXPECT_EQ(LinuxMachineDescription::parseAttribute(std::string(300, 'x')), std::string(256, 'x'));
    // 255 ASCII bytes plus a two-byte character would make 257, over the 256-byte limit. The whole
    // character is dropped instead of being split, leaving 255 bytes.
    const std::string accents = std::string(255, 'x') + "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(LinuxMachineDescription::parseAttribute(accents), std::string(255, 'x'));
}

// The board type comes only from DMI board_name; the device tree supplies a model but never a
// board. A DMI product name that parses to empty counts as missing, so the device tree is tried
// next.
TEST(LinuxMachineDescription, SourcesInOrderOfPreference) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // path below the root, fixture
        std::string model, board;
    };
    const Case cases[] = {
        {"PC with DMI",
         {{"sys/class/dmi/id/product_name", "machine/dmi-product-name"},
          {"sys/class/dmi/id/board_name", "machine/dmi-board-name"},
          {"proc/device-tree/model", "machine/device-tree-model"}},
         "OptiPlex 7090",
         "B550 AORUS ELITE V2"},
        {"board with a device tree only",
         {{"proc/device-tree/model", "machine/device-tree-model"}},
         "Raspberry Pi 4 Model B Rev 1.4",
         ""},
        {"blank DMI product name falls back to the device tree",
         {{"sys/class/dmi/id/product_name", "machine/dmi-blank"},
          {"proc/device-tree/model", "machine/device-tree-model"}},
         "Raspberry Pi 4 Model B Rev 1.4",
         ""},
        {"neither (a container)", {}, "", ""},
    };
    for (const Case& c : cases) {
        test::FixtureRoot root;
        for (const auto& [path, fixture] : c.files) root.writeFixture(path, fixture);
        const KVXMachineDescription description = LinuxMachineDescription(root.path()).read();
        EXPECT_EQ(description.modelCode, c.model) << c.name;
        EXPECT_EQ(description.boardType, c.board) << c.name;
        // Linux gives no source for these two fields, so they stay empty and false in every case.
        EXPECT_EQ(description.controllerVersion, "") << c.name;
        EXPECT_FALSE(description.seedProgram) << c.name;
    }
}

TEST(LinuxMachineDescription, UnreadableOrHugeAttributesAreAbsentAndLogged) {
    test::FixtureRoot root;
    root.writeFixture("sys/class/dmi/id/product_name", "machine/dmi-product-name");
    root.writeFixture("proc/device-tree/model", "machine/device-tree-model");
    // A folder where the board file should be cannot be read as a file.
    std::filesystem::create_directories(root.path() + "/sys/class/dmi/id/board_name");
    KVXLogCapture log;
    KVXMachineDescription description = LinuxMachineDescription(root.path()).read();
    EXPECT_EQ(description.modelCode, "OptiPlex 7090");
    EXPECT_EQ(description.boardType, "");
    EXPECT_TRUE(log.contains("LinuxMachineDescription: cannot read '" + root.path() +
                             "/sys/class/dmi/id/board_name'; it is taken as absent.\n"));

    // The file is removed and rewritten so it holds 10000 bytes. Such an oversized file is treated
    // as unreadable, not cut to 256 bytes, so the model falls back to the device tree.
    std::filesystem::remove(root.path() + "/sys/class/dmi/id/product_name");
    {
        std::ofstream huge(root.path() + "/sys/class/dmi/id/product_name");
        huge << std::string(10000, 'x');
    }
    log.clear();
    description = LinuxMachineDescription(root.path()).read();
    EXPECT_EQ(description.modelCode, "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_TRUE(log.contains("/sys/class/dmi/id/product_name'; it is taken as absent.\n"));
}
