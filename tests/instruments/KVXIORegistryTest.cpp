/*
 * Tests KVXIORegistry, a tree of handle-addressed nodes built from the records a source lists for
 * each kind. Rescans keep entries by key, and nodes last while references remain. The tests also
 * cover KVXIORegistryNotificationPort, which queues matching and interest deliveries and runs them
 * only when the manual run loop is pumped. The fixture's drain helper takes queued matches and
 * gives each reference back. Its watch helper logs terminations per entry, so each test compares
 * one ordered log of what handlers saw.
 */
#include "instruments/KVXIORegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXManualRunLoop.h"
#include "tests/support/FakeIORegistrySource.h"

using namespace vantrel;
using test::registryRecord;

namespace {
// A registry over a fake source, with a notification port on a manual run
// loop whose handlers log what they receive.
class RegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeIORegistrySource> source = std::make_shared<test::FakeIORegistrySource>();
    // The registry is built directly on the fake source, not through the globally installed
    // sources.
    std::shared_ptr<KVXIORegistry> registry = std::make_shared<KVXIORegistry>(source);
    // Handlers run only inside runPending, so a test can check what happened before delivery.
    std::shared_ptr<KVXManualRunLoop> runLoop = std::make_shared<KVXManualRunLoop>();
    std::vector<std::string> log;

    static KVXIORegistryRecord disk(const std::string& key, const std::string& name) {
        return registryRecord(key, "", "IOBlockStorageDriver", name);
    }

    // "?" stands in when the handle no longer names a node.
    std::string nameOf(KVXIORegistryHandle handle) const { return registry->name(handle).value_or("?"); }

    // Drains a registration into the log as "match NAME" lines.
    void drain(KVXIORegistryNotificationPort& port, std::uint32_t registration) {
        // nextMatch gives zero once the registration is empty. Each handle it hands over is logged
        // and then released here.
        while (KVXIORegistryHandle handle = port.nextMatch(registration)) {
            log.push_back("match " + nameOf(handle));
            registry->release(handle);
        }
    }

    // An interest registration that logs "terminated NAME".
    std::uint32_t watch(KVXIORegistryNotificationPort& port, KVXIORegistryHandle handle) {
        // The name is captured at registration so the handler can log it without a registry
        // lookup.
        const std::string name = nameOf(handle);
        return port.addInterestNotification(handle, [this, name](std::uint32_t message) {
            // Only kServiceIsTerminated is logged as a termination; any other message code is
            // logged as "message".
            log.push_back(message == KVXIORegistryNotificationPort::kServiceIsTerminated ? "terminated " + name
                                                                                         : "message " + name);
        });
    }
};
}  // namespace

TEST_F(RegistryTest, RootAloneWithoutSource) {
    // With no source the registry holds only its root, which is attached and reachable by the bare
    // path below.
    KVXIORegistry empty(nullptr);
    EXPECT_TRUE(empty.isAttached(empty.rootHandle()));
    EXPECT_TRUE(empty.servicesOfClass("IOBlockStorageDriver").empty());
    EXPECT_EQ(empty.entryFromPath("IOService:/"), empty.rootHandle());
    EXPECT_FALSE(empty.isValid(0));
    // Handle zero is never valid and cannot be retained.
    EXPECT_FALSE(empty.retain(0));
}

TEST_F(RegistryTest, TreeFollowsRecordsInOrderWithParentsAndPowerPlane) {
    auto connection = registryRecord("pc", "dev", "IOPowerConnection", "pc");
    connection.powerParentKey = "dev";
    auto driver = registryRecord("drv", "dev", "IOBlockStorageDriver", "driver");
    // The driver names a power parent that is listed after it. The power link still forms, so the
    // links are resolved once all records are known.
    driver.powerParentKey = "pc";  // listed after the driver
    source->setSubtree("block", {registryRecord("dev", "", "IOService", "device", {{"A", 1}}), driver, connection,
                                 registryRecord("med", "drv", "IOMedia", "disk@0"),
                                 registryRecord("orphan", "missing", "IOMedia", "orphan")});
    const auto drivers = registry->servicesOfClass("IOBlockStorageDriver");
    ASSERT_EQ(drivers.size(), 1u);
    const KVXIORegistryHandle drv = drivers[0];
    const KVXIORegistryHandle dev = registry->parent(drv, KVXIORegistry::kServicePlane);
    EXPECT_EQ(nameOf(dev), "device");
    EXPECT_EQ(registry->parent(dev, KVXIORegistry::kServicePlane), registry->rootHandle());
    // The device has two service children, the driver and the connection, and the driver comes
    // first because its record does.
    ASSERT_EQ(registry->children(dev, KVXIORegistry::kServicePlane).size(), 2u);
    EXPECT_EQ(registry->children(dev, KVXIORegistry::kServicePlane)[0], drv);
    const auto powerChildren = registry->children(dev, KVXIORegistry::kPowerPlane);
    ASSERT_EQ(powerChildren.size(), 1u);
    // The power plane runs device > connection > driver, separately from the service plane, where
    // the driver hangs directly under the device.
    EXPECT_EQ(registry->children(powerChildren[0], KVXIORegistry::kPowerPlane), std::vector{drv});
    EXPECT_EQ(registry->parent(drv, KVXIORegistry::kPowerPlane), powerChildren[0]);
    // A record whose parent is unknown hangs at the root.
    const auto media = registry->servicesOfClass("IOMedia");
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(nameOf(media[0]), "disk@0");
    EXPECT_EQ(registry->parent(media[1], KVXIORegistry::kServicePlane), registry->rootHandle());
    // Paths by entry names, in either plane.
    EXPECT_EQ(registry->entryFromPath("IOService:/device/driver/disk@0"), media[0]);
    // A trailing slash still names the driver.
    EXPECT_EQ(registry->entryFromPath("IOService:/device/driver/"), drv);
    EXPECT_EQ(registry->entryFromPath("IOService:/device/nothing"), 0u);
    // A path without a slash after the plane name fails. The IODeviceTree plane holds none of
    // these entries, so that path fails too.
    EXPECT_EQ(registry->entryFromPath("IOService:device"), 0u);
    EXPECT_EQ(registry->entryFromPath("IODeviceTree:/device"), 0u);
    // Only the device carries "A".
    EXPECT_EQ(registry->servicesWithProperty("A"), std::vector{dev});
}

TEST_F(RegistryTest, NamesAreCutTo127BytesBetweenCharacters) {
    std::string longName(126, 'a');
    longName += "\xC3\xA9tail";  // the two-byte letter straddles the limit
    source->setSubtree("block", {registryRecord("k", "", "C", longName)});
    const auto handles = registry->servicesOfClass("C");
    ASSERT_EQ(handles.size(), 1u);
    // 126 bytes of 'a' plus the two-byte letter make 128 bytes, over the 127 limit. The cut would
    // split the letter, so the whole letter goes and 126 bytes remain.
    EXPECT_EQ(nameOf(handles[0]), std::string(126, 'a'));
}

TEST_F(RegistryTest, LinksThatWouldCloseALoopHangAtTheRoot) {
    source->setSubtree("block", {registryRecord("a", "b", "C", "a"), registryRecord("b", "a", "C", "b")});
    registry->rescan("block");
    // The second rescan meets the same mutual parents while both nodes already exist.
    source->setSubtree("block", {registryRecord("a", "b", "C", "a"), registryRecord("b", "a", "C", "b")});
    registry->rescan("block");
    // Each lookup walks the tree; a loop would never end.
    EXPECT_EQ(registry->servicesOfClass("C").size(), 2u);
}

TEST_F(RegistryTest, NodesLiveWhileRetainedAndReadAfterTermination) {
    source->setSubtree("block", {disk("d", "disk")});
    // servicesOfClass hands out handles without references. The single retain below is therefore
    // all that keeps the node once it is terminated.
    const KVXIORegistryHandle handle = registry->servicesOfClass("IOBlockStorageDriver").at(0);
    ASSERT_TRUE(registry->retain(handle));
    source->setSubtree("block", {});
    registry->rescan("block");
    EXPECT_FALSE(registry->isAttached(handle));
    // A terminated node keeps its name for as long as it is held.
    EXPECT_EQ(registry->name(handle), "disk");
    EXPECT_TRUE(registry->servicesOfClass("IOBlockStorageDriver").empty());
    const std::size_t held = registry->nodeCount();
    registry->release(handle);
    EXPECT_FALSE(registry->isValid(handle));
    // Freeing the node lowers the count by exactly one.
    EXPECT_EQ(registry->nodeCount(), held - 1);
    registry->release(handle);  // an extra release of a freed handle does nothing
    EXPECT_FALSE(registry->retain(handle));
}

TEST_F(RegistryTest, RescanKeepsEntriesByKeyAndUpdatesTheirProperties) {
    source->setSubtree("block", {registryRecord("d#1", "", "IOBlockStorageDriver", "disk", {{"Open", false}})});
    const KVXIORegistryHandle before = registry->servicesOfClass("IOBlockStorageDriver").at(0);
    source->setSubtree("block", {registryRecord("d#1", "", "IOBlockStorageDriver", "disk", {{"Open", true}})});
    const KVXIORegistryHandle after = registry->servicesOfClass("IOBlockStorageDriver").at(0);
    // The same key "d#1" keeps the handle, while the property value is replaced by the new
    // record's.
    EXPECT_EQ(before, after);
    EXPECT_EQ(registry->property(after, "Open"), KVXValue(true));
    // The same path with a new sequence number is another disk.
    source->setSubtree("block", {registryRecord("d#2", "", "IOBlockStorageDriver", "disk")});
    EXPECT_NE(registry->servicesOfClass("IOBlockStorageDriver").at(0), before);
}

TEST_F(RegistryTest, AncestorsSharedByTwoKindsStayUntilNeitherListsThem) {
    // The usb record appears under the same key in both kinds, so both share one node.
    source->setSubtree("block", {registryRecord("usb", "", "IOService", "usb"), disk("d", "disk")});
    source->setSubtree("net", {registryRecord("usb", "", "IOService", "usb"),
                               registryRecord("n", "usb", "IONetworkInterface", "eth0")});
    registry->rescanAll();
    const KVXIORegistryHandle usb = registry->entryFromPath("IOService:/usb");
    ASSERT_NE(usb, 0u);
    source->setSubtree("block", {});
    registry->rescan("block");
    // The block kind dropped usb, but the net kind still lists it.
    EXPECT_TRUE(registry->isAttached(usb));
    source->setSubtree("net", {});
    registry->rescan("net");
    // No kind lists usb any more and nothing retains it, so its node is freed, not merely
    // detached.
    EXPECT_FALSE(registry->isValid(usb));
}

TEST_F(RegistryTest, FirstMatchHandsOverPresentEntriesThenNewOnesOnlyWhenRearmed) {
    source->setSubtree("block", {disk("a", "A"), disk("b", "B")});
    int calls = 0;
    KVXIORegistryNotificationPort port(registry, runLoop);
    const std::uint32_t registration = port.addMatchingNotification("IOBlockStorageDriver", [&](std::uint32_t r) {
        ++calls;
        drain(port, r);
    });
    // Registrations are identified by nonzero numbers.
    ASSERT_NE(registration, 0u);
    runLoop->runPending();
    EXPECT_EQ(calls, 0);  // present entries come through the first draining, not the handler
    // The first draining yields the entries already present, in record order.
    drain(port, registration);
    EXPECT_EQ(log, (std::vector<std::string>{"match A", "match B"}));

    log.clear();
    source->setSubtree("block", {disk("a", "A"), disk("b", "B"), disk("c", "C")});
    registry->rescan("block");
    EXPECT_TRUE(log.empty());  // delivered on the run loop, not during the rescan
    runLoop->runPending();
    // One call for the rescan. The handler's own drain finds only C, because A and B were already
    // handed over.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log, std::vector<std::string>{"match C"});
    // An empty class name is refused with zero.
    EXPECT_EQ(port.addMatchingNotification("", nullptr), 0u);
}

TEST_F(RegistryTest, AnUndrainedRegistrationIsNotCalledAgain) {
    int calls = 0;
    KVXIORegistryNotificationPort port(registry, runLoop);
    const std::uint32_t registration =
        port.addMatchingNotification("IOBlockStorageDriver", [&](std::uint32_t) { ++calls; });
    // The first draining finds nothing but leaves the registration ready to call its handler.
    drain(port, registration);
    source->setSubtree("block", {disk("a", "A")});
    registry->rescan("block");
    runLoop->runPending();
    source->setSubtree("block", {disk("a", "A"), disk("b", "B")});
    registry->rescan("block");
    runLoop->runPending();
    // A's arrival calls the handler once. B arrives while A still waits undrained, so no second
    // call is made.
    EXPECT_EQ(calls, 1);
    drain(port, registration);  // both wait in the registration
    EXPECT_EQ(log, (std::vector<std::string>{"match A", "match B"}));
}

TEST_F(RegistryTest, TerminationsComeBeforeMatchesOfTheSameRescan) {
    source->setSubtree("block", {disk("old", "Old")});
    KVXIORegistryNotificationPort port(registry, runLoop);
    const std::uint32_t registration =
        port.addMatchingNotification("IOBlockStorageDriver", [&](std::uint32_t r) { drain(port, r); });
    // Old is taken from the queue and watched, and then the test's own reference is given back,
    // leaving the interest registration to keep the node.
    KVXIORegistryHandle old = port.nextMatch(registration);
    ASSERT_NE(watch(port, old), 0u);
    registry->release(old);
    EXPECT_EQ(port.nextMatch(registration), 0u);

    source->setSubtree("block", {disk("new", "New")});
    registry->rescan("block");
    runLoop->runPending();
    // Within one rescan the termination of Old is delivered before the match of New.
    EXPECT_EQ(log, (std::vector<std::string>{"terminated Old", "match New"}));
}

TEST_F(RegistryTest, InterestRegistrations) {
    source->setSubtree("block", {disk("a", "A"), disk("b", "B")});
    const auto handles = registry->servicesOfClass("IOBlockStorageDriver");
    KVXIORegistryNotificationPort port(registry, runLoop);
    const std::uint32_t watchA = watch(port, handles[0]);
    const std::uint32_t watchB = watch(port, handles[1]);
    // Handle zero cannot be watched.
    EXPECT_EQ(port.addInterestNotification(0, nullptr), 0u);
    // A change that keeps the key tells nobody.
    registry->rescan("block");
    runLoop->runPending();
    EXPECT_TRUE(log.empty());
    // A registration given back is not called.
    port.removeNotification(watchA);
    // An unknown registration number is ignored.
    port.removeNotification(9999);
    source->setSubtree("block", {});
    registry->rescan("block");
    runLoop->runPending();
    // Only B is reported, because A's registration was given back before the termination.
    EXPECT_EQ(log, std::vector<std::string>{"terminated B"});
    // A gone entry cannot be watched; its registration holds it until given back.
    EXPECT_EQ(port.addInterestNotification(handles[1], nullptr), 0u);
    // Two nodes remain: the root, and B held by watchB. A was freed because nothing held it once
    // watchA was removed.
    EXPECT_EQ(registry->nodeCount(), 2u);
    port.removeNotification(watchB);
    // Giving back watchB frees B, leaving the root alone.
    EXPECT_EQ(registry->nodeCount(), 1u);
}

TEST_F(RegistryTest, ADestroyedPortDeliversNothingAndGivesItsReferencesBack) {
    source->setSubtree("block", {disk("a", "A")});
    // The port lives on the heap so the test can destroy it while deliveries are still queued.
    auto port = std::make_unique<KVXIORegistryNotificationPort>(registry, runLoop);
    watch(*port, registry->servicesOfClass("IOBlockStorageDriver").at(0));
    port->addMatchingNotification("IOBlockStorageDriver", [&](std::uint32_t) { log.push_back("called"); });
    source->setSubtree("block", {});
    registry->rescan("block");
    // The rescan has queued a termination and a match, but the port goes away before the run loop
    // runs them.
    port.reset();
    runLoop->runPending();
    EXPECT_TRUE(log.empty());
    // Only the root remains, so destroying the port gave back the node held by its interest
    // registration.
    EXPECT_EQ(registry->nodeCount(), 1u);
}

TEST_F(RegistryTest, AHandlerMayDestroyItsPort) {
    source->setSubtree("block", {disk("a", "A"), disk("b", "B")});
    auto port = std::make_unique<KVXIORegistryNotificationPort>(registry, runLoop);
    for (KVXIORegistryHandle handle : registry->servicesOfClass("IOBlockStorageDriver"))
        port->addInterestNotification(handle, [&](std::uint32_t) {
            log.push_back("terminated");
            // The first handler to run destroys the port, and with it the other registration's
            // pending delivery.
            port.reset();
        });
    source->setSubtree("block", {});
    registry->rescan("block");
    runLoop->runPending();
    // Both drivers were terminated, yet only one handler ran.
    EXPECT_EQ(log, std::vector<std::string>{"terminated"});
}
