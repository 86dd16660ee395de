/*
 * Tests KVXIORegistryEntry, the per-entry view of the current registry, against a small fake tree.
 * Each test's SetUp installs the fake source globally through KVXSources, so the static lookups
 * find that tree. TearDown installs an empty set of sources afterwards. The tests cover lookups by
 * class, property and path, and handle-backed references that outlive a rescan. They also cover
 * typed reads of plain and live properties, service-plane neighbours, the driver class taken from
 * the nearest entry with a bundle, and the description text.
 */
#include "instruments/KVXIORegistryEntry.h"

#include <gtest/gtest.h>

#include "instruments/KVXSources.h"
#include "tests/support/FakeIORegistrySource.h"

using namespace vantrel;
using test::registryRecord;

namespace {
// Live values that count their reads.
class CountingLiveProperties : public KVXIORegistryLiveProperties {
public:
    // Each call stores the incremented count under "Reads", so the value an entry reports shows
    // how many times it asked for live values.
    void addCurrentValues(KVXDictionary& properties) override { properties["Reads"] = ++reads; }
    int reads = 0;
};

// The current registry over a fake source holding a small tree:
// bus (bundle, IOClass "BusDriver") > device (various properties) > two children.
class RegistryEntryTest : public ::testing::Test {
protected:
    // The static lookups of KVXIORegistryEntry have no registry argument, so the fake source must
    // be installed before any test body runs.
    void SetUp() override {
        live = std::make_shared<CountingLiveProperties>();
        auto device = registryRecord("dev", "bus", "IOService", "device",
                                     {{"Text", "  padded "},
                                      {"Bytes", KVXData{'a', 'b', 0, 'c'}},
                                      {"Unterminated", KVXData{'x', 'y'}},
                                      {"Number", 42},
                                      {"Flag", true},
                                      {"List", KVXArray{1, "two"}},
                                      {"Real", 2.5}});
        // Only the device gets live values, so "Reads" exists on that one entry alone.
        device.liveProperties = live;
        source->setSubtree("block",
                           {registryRecord("bus", "", "IOService", "bus",
                                           {{"CFBundleIdentifier", "org.example.bus"}, {"IOClass", "BusDriver"}}),
                            device, registryRecord("c1", "dev", "IOMedia", "first"),
                            registryRecord("c2", "dev", "IOMedia", "second")});
        KVXSources sources;
        sources.ioRegistry = source;
        KVXSources::install(sources);
    }
    // Installing an empty set of sources keeps the fake tree from leaking into later tests.
    void TearDown() override { KVXSources::install({}); }

    std::unique_ptr<KVXIORegistryEntry> device() {
        // The path is built from entry names starting at the root, so the device sits at
        // /bus/device.
        return KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/bus/device");
    }

    std::shared_ptr<test::FakeIORegistrySource> source = std::make_shared<test::FakeIORegistrySource>();
    std::shared_ptr<CountingLiveProperties> live;
};
}  // namespace

TEST_F(RegistryEntryTest, Lookups) {
    // An empty class name gives no result at all, while an unknown class below gives an empty
    // list.
    EXPECT_FALSE(KVXIORegistryEntry::serviceObjectsMatchingName(""));
    auto media = KVXIORegistryEntry::serviceObjectsMatchingName("IOMedia");
    ASSERT_TRUE(media);
    ASSERT_EQ(media->size(), 2u);
    EXPECT_EQ((*media)[0].registryEntryName(), "first");
    EXPECT_EQ((*media)[1].registryEntryName(), "second");
    EXPECT_EQ(KVXIORegistryEntry::serviceObjectsMatchingName("IONothing")->size(), 0u);

    EXPECT_FALSE(KVXIORegistryEntry::serviceObjectsContainingPropertyWithKey(""));
    auto withNumber = KVXIORegistryEntry::serviceObjectsContainingPropertyWithKey("Number");
    // Only the device carries "Number" among its static properties.
    ASSERT_EQ(withNumber->size(), 1u);
    EXPECT_EQ(withNumber->front().registryEntryName(), "device");
    // Live properties count as properties.
    EXPECT_EQ(KVXIORegistryEntry::serviceObjectsContainingPropertyWithKey("Reads")->size(), 1u);

    EXPECT_TRUE(device());
    EXPECT_FALSE(KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("", "/bus"));
    EXPECT_FALSE(KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", ""));
    EXPECT_FALSE(KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/bus/nothing"));
}

TEST_F(RegistryEntryTest, HandlesAndReferences) {
    // Zero and a number that was never handed out both give no entry.
    EXPECT_FALSE(KVXIORegistryEntry::initWithIOKitHandle(0));
    EXPECT_FALSE(KVXIORegistryEntry::initWithIOKitHandle(123456));
    auto entry = device();
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->ioKitHandle(), 0u);
    auto registry = entry->registry();
    const KVXIORegistryHandle handle = entry->ioKitHandle();
    {
        // Both the copy and `again` hold their own references, so freeing `entry` below does not
        // free the node.
        KVXIORegistryEntry copy = *entry;  // a reference of its own
        auto again = KVXIORegistryEntry::initWithIOKitHandle(handle);
        ASSERT_TRUE(again);
        source->setSubtree("block", {});
        // With the subtree emptied and rescanned, the device is terminated but its node stays
        // readable through the remaining references.
        registry->rescanAll();
        entry.reset();
        EXPECT_EQ(copy.registryEntryName(), "device");
        EXPECT_FALSE(copy.isAttached());
    }
    // The last reference went with the copies.
    EXPECT_FALSE(registry->isValid(handle));
}

TEST_F(RegistryEntryTest, TypedPropertyReads) {
    auto entry = device();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->hasValueWithName("Number"));
    EXPECT_FALSE(entry->hasValueWithName("Nothing"));

    // Data read as text stops at the first zero byte, so 'a','b',0,'c' gives "ab". Data with no
    // zero gives all of its bytes, and a number gives none.
    const std::pair<const char*, std::optional<std::string>> strings[] = {{"Text", "  padded "},
                                                                          {"Bytes", "ab"},
                                                                          {"Unterminated", "xy"},
                                                                          {"Number", std::nullopt},
                                                                          {"Nothing", std::nullopt}};
    for (const auto& [key, expected] : strings) EXPECT_EQ(entry->stringValueWithName(key), expected) << key;

    // True reads as 1 and 2.5 reads as 2. Text and a missing key both give -1, so -1 alone cannot
    // tell the two apart.
    const std::pair<const char*, std::int64_t> integers[] = {
        {"Number", 42}, {"Flag", 1}, {"Real", 2}, {"Text", -1}, {"Nothing", -1}};
    for (const auto& [key, expected] : integers) EXPECT_EQ(entry->integerValueWithName(key), expected) << key;

    EXPECT_TRUE(entry->boolValueWithName("Flag"));
    EXPECT_FALSE(entry->boolValueWithName("Number"));  // a number is no bool
    EXPECT_FALSE(entry->boolValueWithName("Nothing"));

    // An array comes back whole; a value of another kind gives nothing.
    EXPECT_EQ(entry->arrayValueWithName("List"), (KVXArray{1, "two"}));
    EXPECT_FALSE(entry->arrayValueWithName("Text"));
}

TEST_F(RegistryEntryTest, LivePropertiesAreReadAtEachLookup) {
    auto entry = device();
    ASSERT_TRUE(entry);
    const int before = live->reads;
    // Each integer read asks the live values again, so the count rises by one per lookup.
    EXPECT_EQ(entry->integerValueWithName("Reads"), before + 1);
    EXPECT_EQ(entry->integerValueWithName("Reads"), before + 2);
    auto properties = entry->properties();
    ASSERT_TRUE(properties);
    // Eight entries: the seven static properties from SetUp plus "Reads".
    EXPECT_EQ(properties->size(), 8u);
    EXPECT_TRUE(KVXFind(*properties, "Reads"));
}

TEST_F(RegistryEntryTest, ServicePlaneNeighbours) {
    auto entry = device();
    ASSERT_TRUE(entry);
    auto parent = entry->parentServiceEntry();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->registryEntryName(), "bus");
    EXPECT_FALSE(parent->parentServiceEntry());  // the root is nobody's entry
    // The first child in record order is returned, which is "first" rather than "second".
    auto child = entry->childServiceEntry();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->registryEntryName(), "first");
    EXPECT_FALSE(child->childServiceEntry());
    EXPECT_EQ(entry->childServiceEntries().size(), 2u);
    EXPECT_EQ(entry->registryClassName(), "IOService");
    // No record sets a power parent, so the device has no power-plane children.
    EXPECT_TRUE(entry->childEntriesInPlane(KVXIORegistry::kPowerPlane).empty());
}

TEST_F(RegistryEntryTest, DriverClassNameFromTheNearestEntryWithABundle) {
    auto child = device()->childServiceEntry();
    // Neither "first" nor the device has a bundle identifier, so the walk reaches the bus, whose
    // IOClass is "BusDriver".
    EXPECT_EQ(child->driverClassName(), "BusDriver");
    // A bundle entry whose class is not a text: none, without looking further up.
    source->setSubtree(
        "block", {registryRecord("top", "", "IOService", "top", {{"CFBundleIdentifier", "a"}, {"IOClass", "Top"}}),
                  registryRecord("mid", "top", "IOService", "mid", {{"CFBundleIdentifier", "b"}, {"IOClass", 3}}),
                  registryRecord("low", "mid", "IOService", "low")});
    // The walk stops at "mid", the first entry with a bundle, and its IOClass is the number 3. The
    // result is none, even though "top" has a text class.
    EXPECT_EQ(KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/top/mid/low")->driverClassName(),
              std::nullopt);
    // No entry carries a bundle identifier, so there is nothing to name.
    source->setSubtree("block", {registryRecord("alone", "", "IOService", "alone")});
    EXPECT_EQ(KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/alone")->driverClassName(),
              std::nullopt);
}

TEST_F(RegistryEntryTest, Description) {
    source->setSubtree("block", {registryRecord("one", "", "IOService", "one", {{"Key", "value"}})});
    auto entry = KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/one");
    // The text is the class name, a colon, the description of the property dictionary and a
    // newline.
    EXPECT_EQ(entry->description(),
              "KVXIORegistryEntry: " + KVXValue(KVXDictionary{{"Key", "value"}}).description() + "\n");
}
