/*
 * Checks the followed-devices list that items share. It is an ordered list of identifications,
 * each with a slot built on demand and a payload, plus a map of wanted devices that are offline,
 * kept with their payloads. The harness supplies a slot factory that refuses detached devices,
 * which is what sends them offline, and a change callback that records each addition and removal
 * with its index. Table cases set a list, clear the events, run some steps and compare the whole
 * state. Later tests follow slots across removals and replugs, repeated entries, and an offline
 * record that outlives an add.
 */
#include "agent/KVXFollowedDevices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;

// What an item keeps per device: which slot this is (the n-th made) and a peak.
struct Slot {
    // Counts the slots the harness has made, starting at 1, so a fresh slot can be told from one
    // that moved.
    int serial = 0;
    std::uint64_t peak = 0;
};
// The payload is a display style, as the activity item keeps it.
using Devices = KVXFollowedDevices<Slot, int>;
using Outcome = Devices::Outcome;

// A list over devices that are attached or not, recording what it announces
// as "+id@index" and "-id@index".
struct Harness {
    // Repeats defaults to Ignored, where a second entry with the same identification is dropped.
    explicit Harness(Devices::Repeats repeats = Devices::Repeats::Ignored)
        : devices(
              [this](const std::string& identification, const int&) -> std::optional<Slot> {
                  if (!attached.count(identification)) return std::nullopt;
                  return Slot{++slotsMade};
              },
              [this](Devices::Change change, const std::string& identification, std::size_t index) {
                  // The list is complete when the item hears of the change.
                  EXPECT_EQ(devices.size(), devices.slots().size());
                  EXPECT_EQ(devices.size(), devices.payloads().size());
                  // An addition is recorded at the index it now holds, and a removal at the index
                  // it had before leaving.
                  events.push_back((change == Devices::Change::Added ? "+" : "-") + identification + "@" +
                                   std::to_string(index));
              },
              repeats) {}

    // The device is marked attached first, so the slot factory succeeds when the list asks for a
    // slot.
    Outcome plug(const std::string& identification) {
        attached.insert(identification);
        return devices.deviceWasPluggedIn(identification);
    }
    // Detaches first, then returns whether a followed device left the list.
    bool unplug(const std::string& identification) {
        attached.erase(identification);
        return devices.deviceWasUnplugged(identification);
    }
    std::vector<int> serials() const {
        return devices.slotValues([](const Slot& slot) { return slot.serial; });
    }

    // a, b and c start attached; any other identification stays offline until it is plugged in.
    std::set<std::string> attached{"a", "b", "c"};
    int slotsMade = 0;
    Texts events;
    // Declared last, so attached, slotsMade and events exist before the list that uses them
    // through its callbacks.
    Devices devices;
};

}  // namespace

TEST(KVXFollowedDevicesTest, AddRemoveUnplugReplugAndSetList) {
    struct Case {
        const char* name;
        std::vector<Devices::Entry> list;
        std::function<void(Harness&)> steps;
        Texts followed;
        std::vector<int> styles;
        std::map<std::string, int> offline;
        Texts events;  // after the list was set
    };
    // Each case gives a list, some steps, and the expected followed identifications, their
    // payloads in order, the offline map and the events recorded after the list was set.
    const Case cases[] = {
        {"the list in its order; an absent device waits offline with its style",
         {{"b", 1}, {"x", 1}, {"a", 0}},
         [](Harness&) {},
         {"b", "a"},
         {1, 0},
         {{"x", 1}},
         {}},
        {"duplicate and empty identifications are ignored, in the list and when added",
         {{"a", 1}, {"", 1}, {"a", 0}, {"b", 0}},
         [](Harness& h) {
             EXPECT_EQ(h.devices.addDeviceWithIdentification("b", 1), Outcome::AlreadyFollowed);
             EXPECT_EQ(h.devices.addDeviceWithIdentification("", 1), Outcome::Ignored);
         },
         {"a", "b"},
         {1, 0},
         {},
         {}},
        {"an absent device named twice keeps the later style",
         {{"x", 1}, {"x", 0}},
         [](Harness&) {},
         {},
         {},
         {{"x", 0}},
         {}},
        {"unplugged: leaves the list and waits with its style; replugged: back at the end",
         {{"a", 1}, {"b", 0}, {"c", 0}},
         [](Harness& h) {
             EXPECT_TRUE(h.unplug("a"));
             // The offline record keeps payload 1, which comes back with the device.
             EXPECT_EQ(h.devices.offline(), (std::map<std::string, int>{{"a", 1}}));
             // a left from index 0 and returns at index 2, after b and c.
             EXPECT_EQ(h.plug("a"), Outcome::Followed);
         },
         {"b", "c", "a"},
         {0, 0, 1},
         {},
         {"-a@0", "+a@2"}},
        {"a device never followed that is plugged in is ignored; unplugging it changes nothing",
         {{"a", 0}},
         [](Harness& h) {
             EXPECT_EQ(h.plug("z"), Outcome::Ignored);
             EXPECT_FALSE(h.unplug("z"));
         },
         {"a"},
         {0},
         {},
         {}},
        {"an offline device unplugged again stays offline with its style",
         {{"x", 1}},
         [](Harness& h) { EXPECT_FALSE(h.unplug("x")); },
         {},
         {},
         {{"x", 1}},
         {}},
        {"plugged in but still not usable: it keeps waiting, with its style",
         {{"x", 1}},
         [](Harness& h) { EXPECT_EQ(h.devices.deviceWasPluggedIn("x"), Outcome::Offline); },
         {},
         {},
         {{"x", 1}},
         {}},
        {"removing an offline device forgets it: plugged in later, it is ignored",
         {{"a", 0}, {"x", 0}},
         [](Harness& h) {
             h.devices.removeDeviceWithIdentification("x");
             EXPECT_EQ(h.plug("x"), Outcome::Ignored);
         },
         {"a"},
         {0},
         {},
         {}},
        {"removing a followed device; removing an unknown one changes nothing",
         {{"a", 0}, {"b", 1}, {"c", 0}},
         [](Harness& h) {
             h.devices.removeDeviceWithIdentification("b");
             h.devices.removeDeviceWithIdentification("q");
         },
         {"a", "c"},
         {0, 0},
         {},
         {"-b@1"}},
        {"adding at the front",
         {{"a", 0}},
         [](Harness& h) {
             EXPECT_EQ(h.devices.addDeviceWithIdentification("b", 1, Devices::Position::AtFront), Outcome::Followed);
         },
         {"b", "a"},
         {1, 0},
         {},
         {"+b@0"}},
        {"a new list: the old devices leave front first, the old offline set is forgotten",
         {{"a", 0}, {"b", 0}, {"x", 1}},
         [](Harness& h) {
             // The old a and b each leave from index 0, because removal runs front first. b is
             // then added again with payload 1, y waits offline, and x, offline under the old
             // list, is forgotten.
             h.devices.setFollowedDevices({{"c", 1}, {"y", 0}, {"b", 1}});
             EXPECT_EQ(h.plug("x"), Outcome::Ignored);
         },
         {"c", "b"},
         {1, 1},
         {{"y", 0}},
         {"-a@0", "-b@0", "+c@0", "+b@1"}},
        {"an empty list empties everything",
         {{"a", 0}, {"x", 0}},
         [](Harness& h) { h.devices.setFollowedDevices({}); },
         {},
         {},
         {},
         {"-a@0"}},
    };
    // Each case starts from a new harness, so slots and events never leak between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.devices.setFollowedDevices(c.list);
        // Events from building the list are discarded; only the events of the steps are compared.
        h.events.clear();
        c.steps(h);
        EXPECT_EQ(h.devices.identifications(), c.followed);
        EXPECT_EQ(h.devices.payloads(), c.styles);
        EXPECT_EQ(h.devices.offline(), c.offline);
        EXPECT_EQ(h.events, c.events);
        // Every followed device has exactly one slot.
        EXPECT_EQ(h.devices.slots().size(), c.followed.size());
        for (const std::string& identification : c.followed) EXPECT_TRUE(h.devices.isFollowed(identification));
        for (const auto& [identification, style] : c.offline) EXPECT_TRUE(h.devices.isOffline(identification));
    }
}

TEST(KVXFollowedDevicesTest, SlotsMoveWithTheirDevicesAndAreFreshAfterAReplug) {
    Harness h;
    h.devices.setFollowedDevices({{"a", 0}, {"b", 0}, {"c", 0}});
    // Peaks are set by index and by identification, so both accessors reach the slots that
    // slotValues reads back.
    h.devices.slotAt(0).peak = 500;
    h.devices.slotAt(1).peak = 700;
    h.devices.slotOf("c")->peak = 900;

    // Another device leaving keeps each slot with its device.
    h.devices.removeDeviceWithIdentification("b");
    // a keeps slot 1 and c keeps slot 3; b's slot is gone.
    EXPECT_EQ(h.serials(), (std::vector<int>{1, 3}));
    EXPECT_EQ(h.devices.slotValues(&Slot::peak), (std::vector<std::uint64_t>{500, 900}));

    // Unplugged and back: a new slot, its peak from 0.
    h.unplug("a");
    // The replug makes slot 4 for a and appends it after c.
    h.plug("a");
    EXPECT_EQ(h.devices.identifications(), (Texts{"c", "a"}));
    EXPECT_EQ(h.serials(), (std::vector<int>{3, 4}));
    EXPECT_EQ(h.devices.slotValues(&Slot::peak), (std::vector<std::uint64_t>{900, 0}));
    EXPECT_EQ(h.devices.slotOf("b"), nullptr);

    // A new list makes new slots even for devices it keeps.
    h.devices.setFollowedDevices({{"c", 0}});
    // c gets slot 5 with peak 0, losing its 900.
    EXPECT_EQ(h.serials(), std::vector<int>{5});
    EXPECT_EQ(h.devices.slotAt(0).peak, 0u);
}

TEST(KVXFollowedDevicesTest, RepeatedEntriesWhereTheItemFollowsThem) {
    // The volume item follows a path once per entry of its list, each with a
    // slot of its own; removing takes the first entry.
    Harness h(Devices::Repeats::Followed);
    // The empty identification is still dropped. The two a entries get slots 1 and 3, and slotOf
    // finds the first of them.
    h.devices.setFollowedDevices({{"a", 0}, {"b", 0}, {"a", 1}, {"", 0}});
    EXPECT_EQ(h.devices.identifications(), (Texts{"a", "b", "a"}));
    EXPECT_EQ(h.serials(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(h.devices.slotOf("a")->serial, 1);

    // Removing a takes the entry with slot 1 and payload 0, which leaves the later a with payload
    // 1.
    h.devices.removeDeviceWithIdentification("a");
    EXPECT_EQ(h.devices.identifications(), (Texts{"b", "a"}));
    EXPECT_EQ(h.devices.payloads(), (std::vector<int>{0, 1}));
    EXPECT_EQ(h.devices.slotOf("a")->serial, 3);
}

TEST(KVXFollowedDevicesTest, AnOfflineRecordOutlivesAnAddOfTheAttachedDevice) {
    // The network item shows the Internet interface on its own while a user's
    // choice of it still waits offline; when the item drops it again, the
    // choice brings it back once it is plugged in.
    Harness h;
    // x is detached, so it waits offline with payload 1.
    h.devices.setFollowedDevices({{"x", 1}});
    h.attached.insert("x");
    // Now attached, x is added with payload 0 and followed, yet the offline record with payload 1
    // remains.
    EXPECT_EQ(h.devices.addDeviceWithIdentification("x", 0, Devices::Position::AtFront), Outcome::Followed);
    EXPECT_TRUE(h.devices.isOffline("x"));
    // Removing x drops the followed entry but not the offline record, so plugging x in follows it
    // again with payload 1.
    h.devices.removeDeviceWithIdentification("x");
    EXPECT_EQ(h.plug("x"), Outcome::Followed);
    EXPECT_EQ(h.devices.payloads(), std::vector<int>{1});
    EXPECT_FALSE(h.devices.isOffline("x"));
}
