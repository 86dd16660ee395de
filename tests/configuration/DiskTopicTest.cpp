#include "configuration/DiskTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXPreferencesStore.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/TestServices.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;

namespace {

TEST(DiskTopicTest, TheFirstStartFollowsEveryAttachedDiskInTheSystemsOrder) {
    test::TestServices services;
    test::InstalledDiskRegistry registry;
    registry->disks = {test::fakeDisk("sda", "Disk A", "S1"), test::fakeDisk("sdb", "Disk B", "S2")};

    auto topic = KVXTopicClassRegistry::shared().newTopicOfClassNamed("DiskTopic");
    ASSERT_NE(dynamic_cast<DiskTopic*>(topic.get()), nullptr);
    topic->setupInitialDefaultSetOfMonitoredItems();
    const auto stored = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    EXPECT_EQ(test::texts(KVXFind(stored, "DiskTopic-MonitoredDisks")),
              (std::vector<std::string>{"Disk A (S1)", "Disk B (S2)"}));

    // No disk at all: an empty list, written all the same.
    registry->disks.clear();
    topic->setupInitialDefaultSetOfMonitoredItems();
    const auto none = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    ASSERT_NE(KVXFind(none, "DiskTopic-MonitoredDisks"), nullptr);
    EXPECT_TRUE(KVXFind(none, "DiskTopic-MonitoredDisks")->arrayValue().empty());
}

}  // namespace
