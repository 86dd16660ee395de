/*
 * Tests LinuxNetInterfaceKindSource, which tells an interface's kind from the files under a sys
 * root. The fixture sys-net-kinds lays out interfaces with or without a device link, a link type
 * and a uevent file. The cases show what decides the kind: DEVTYPE, a phy80211 link, a modem on
 * USB, an Ethernet device on USB, and Ethernet. Interfaces with no device, no link type or another
 * link type get none. Names that are empty, contain "..", contain a slash or exceed 15 bytes are
 * refused before any path is built. deviceTypeInUevent is tested on its own, and a last test
 * checks the real machine's /sys/class/net.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxNetInterfaceKindSource.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

TEST(LinuxNetInterfaceKindSource, TellsTheKindFromTheInterfacesDevice) {
    LinuxNetInterfaceKindSource source(test::fixturePath("sys-net-kinds"));
    const std::pair<const char*, KVXNetInterfaceKind> cases[] = {
        {"enp0s31f6", KVXNetInterfaceKind::ethernet},
        {"wlp0s3", KVXNetInterfaceKind::wiFi},            // DEVTYPE=wlan
        {"wlan1", KVXNetInterfaceKind::wiFi},             // a phy80211 link only
        {"wwan0", KVXNetInterfaceKind::mobileBroadband},  // on USB, but a modem
        {"bnep0", KVXNetInterfaceKind::bluetoothPAN},
        {"enx00e04c680001", KVXNetInterfaceKind::usbEthernet},
        {"ib0", KVXNetInterfaceKind::none},   // an InfiniBand link (type 32) with a device
        {"eno9", KVXNetInterfaceKind::none},  // no link type to read
        {"lo", KVXNetInterfaceKind::none},    // no device link
        {"veth7", KVXNetInterfaceKind::none},
        {"gone0", KVXNetInterfaceKind::none},  // its device is gone
        {"absent0", KVXNetInterfaceKind::none},
        // Names that are no single interface name never leave the folder.
        {"", KVXNetInterfaceKind::none},
        {"..", KVXNetInterfaceKind::none},
        {"../net/lo", KVXNetInterfaceKind::none},
        {"enp0s31f6-and-more", KVXNetInterfaceKind::none},  // over 15 bytes
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(source.kindOfInterfaceWithBSDName(name), expected) << name;
}

// deviceTypeInUevent returns the text after "DEVTYPE=" on a line that begins with it, and an empty
// string otherwise. "XDEVTYPE=" shows the key must start the line, and the second case shows the
// last line needs no line feed.
TEST(LinuxNetInterfaceKindSource, FindsTheDeviceTypeLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"DEVTYPE=wlan\nINTERFACE=wlan0\n", "wlan"},
        {"INTERFACE=wwan0\nDEVTYPE=wwan", "wwan"},  // last line without its line feed
        {"INTERFACE=eth0\nIFINDEX=2\n", ""},
        {"XDEVTYPE=wlan\n", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LinuxNetInterfaceKindSource::deviceTypeInUevent(text), expected) << text;
}

TEST(LinuxNetInterfaceKindSource, ThisMachinesEthernetLinksWithADeviceHaveAKindOthersNone) {
    LinuxNetInterfaceKindSource source;
    std::error_code error;
    // The error_code overload makes a missing /sys/class/net end the loop instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        const std::string name = entry.path().filename().string();
        const bool hasDevice = std::filesystem::exists(entry.path() / "device", error);
        std::ifstream typeFile(entry.path() / "type");
        // Stays 0 when the type file cannot be read. Such interfaces, like any with a device and a
        // type other than 1, are not checked either way.
        int type = 0;
        typeFile >> type;
        const bool hasKind = source.kindOfInterfaceWithBSDName(name) != KVXNetInterfaceKind::none;
        if (!hasDevice) {
            EXPECT_FALSE(hasKind) << name;
        } else if (type == 1) {
            EXPECT_TRUE(hasKind) << name;
        }
    }
    // Checked on its own, because the loop finds nothing when /sys/class/net cannot be listed.
    EXPECT_EQ(source.kindOfInterfaceWithBSDName("lo"), KVXNetInterfaceKind::none);
}
