// The processor page over this machine's own processors, counted here
// another way: the processors online from the C library, the cores as the
// distinct groups of hardware threads the kernel lists.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "configuration/ProcessorTopic.h"
#include "platform/linux/LinuxCPUTickSource.h"
#include "tests/configuration/TopicSettings.h"

using namespace vantrel;

namespace {

// Counts cores as the distinct thread_siblings_list strings of online processors. With two threads
// per core, cpu0 and cpu1 both read "0-1" and make one group.
std::uint64_t coresOfThisMachine(std::uint64_t logical) {
    std::set<std::string> groups;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", error)) {
        const std::string name = entry.path().filename().string();
        // Keeps only names that are "cpu" followed by digits only, such as cpu12, so entries like
        // cpufreq and cpuidle are passed over.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        std::ifstream online(entry.path() / "online");
        std::string state;
        // A processor with no readable online file is still counted; only one whose online file
        // reads "0" is left out.
        if (online && std::getline(online, state) && state == "0") continue;
        std::ifstream siblings(entry.path() / "topology" / "thread_siblings_list");
        std::string group;
        if (siblings && std::getline(siblings, group)) groups.insert(group);
    }
    // When sysfs yields no groups at all, the core count falls back to the logical count, so the
    // test then expects no notice.
    return groups.empty() ? logical : groups.size();
}

TEST(ProcessorTopicOnThisMachineTest, OneRowPerProcessorAndTheNoticeOnlyWithSharedCores) {
    test::TestServices services;
    KVXSources sources = KVXSources::current();
    // The tick source is built over "/", so the topic counts the live machine's processors and not
    // a fixture's.
    sources.cpuTicks = std::make_shared<LinuxCPUTickSource>("/");
    test::InstalledSources installed(sources);

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(online, 0);
    const auto logical = static_cast<std::uint64_t>(online);
    const std::uint64_t cores = coresOfThisMachine(logical);

    ProcessorTopic topic;
    topic.init(nullptr);
    // One option per online processor, named from 1, so index 0 reads "Processor 1".
    ASSERT_EQ(topic.processorOptionDescriptions().size(), logical);
    for (std::uint64_t i = 0; i < logical; ++i)
        EXPECT_EQ(topic.processorOptionDescriptions()[i].displayName, "Processor " + std::to_string(i + 1));
    // With 8 logical processors on 4 cores, the notice must contain "8 logical processors on 4
    // physical processors". With equal counts, the notice must be empty.
    if (logical == cores) {
        EXPECT_EQ(topic.smtNoticeMessage(), "");
    } else {
        EXPECT_NE(topic.smtNoticeMessage().find(std::to_string(logical) + " logical processors on " +
                                                std::to_string(cores) + " physical processors"),
                  std::string::npos)
            << topic.smtNoticeMessage();
    }
}

}  // namespace
