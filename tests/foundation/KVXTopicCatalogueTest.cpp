/*
 * Checks that the topic catalogue's rows agree with each other and with its lookups. Each row must
 * be found by its name, and each monitor row also by its item class name. Monitor rows have a
 * positive interval and a Device or Options page, while other rows have no class name, a zero
 * interval, no preview and a Layout or General page. Unknown names must give null, and the name
 * lists must follow the rows with the monitors first.
 */
#include "foundation/KVXTopicCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vantrel;

TEST(KVXTopicCatalogue, RowsAreFoundByNameAndItemClassAndAgreeWithTheirKind) {
    std::set<std::string_view> names, classes;
    for (const KVXTopicCatalogue::Row& row : KVXTopicCatalogue::rows()) {
        SCOPED_TRACE(std::string(row.name));
        // insert().second is false for a name seen before, so a duplicate name fails here; the
        // pointer check below then shows that rowNamed returns the row itself rather than an equal
        // copy.
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(KVXTopicCatalogue::rowNamed(row.name), &row);
        EXPECT_FALSE(row.title.empty());
        EXPECT_EQ(KVXTopicCatalogue::isMonitorTopic(row.name), row.isMonitor);
        if (row.isMonitor) {
            // A monitor has an item sampled at its own interval and a page of a monitor's kind.
            EXPECT_TRUE(classes.insert(row.monitorItemClassName).second);
            EXPECT_EQ(KVXTopicCatalogue::rowForMonitorItemClassName(row.monitorItemClassName), &row);
            EXPECT_GT(row.defaultMonitoringInterval, 0.0);
            EXPECT_TRUE(row.pageKind == KVXTopicPageKind::Device || row.pageKind == KVXTopicPageKind::Options);
        } else {
            EXPECT_TRUE(row.monitorItemClassName.empty());
            EXPECT_EQ(row.defaultMonitoringInterval, 0.0);
            EXPECT_FALSE(row.preview.has_value());
            EXPECT_TRUE(row.pageKind == KVXTopicPageKind::Layout || row.pageKind == KVXTopicPageKind::General);
        }
    }
    EXPECT_EQ(KVXTopicCatalogue::rowNamed("NoSuchTopic"), nullptr);
    // Non-monitor rows all have an empty class name, so this lookup must not return any of them.
    EXPECT_EQ(KVXTopicCatalogue::rowForMonitorItemClassName(""), nullptr);
    EXPECT_FALSE(KVXTopicCatalogue::isMonitorTopic(KVXTopicCatalogue::kPreferencesTopic));

    // The name lists follow the rows; the monitors come first.
    std::vector<std::string> all(KVXTopicCatalogue::topicNames());
    const auto& monitors = KVXTopicCatalogue::monitorTopicNames();
    ASSERT_EQ(all.size(), KVXTopicCatalogue::rows().size());
    // Compares the first monitors.size() names in order, so the monitors must lead the list in the
    // same order.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(monitors.size())),
              monitors);
}
