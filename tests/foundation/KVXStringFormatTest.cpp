#include "foundation/KVXStringFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(KVXStringFormat, FillsObjectAndWholeNumberPlaceholdersInOrder) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"NET %llu: Interface '%@'", "NET 2: Interface 'eth0'"},
        {"%d of %lu (%zu) %i", "2 of eth0 () "},
        {"100%% %@", "100% 2"},
        {" %C Internet", " 2 Internet"},
        // Not placeholders: kept as written, and no text is used up by them.
        {"%f %x %l %", "%f %x %l %"},
        {"%@", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(KVXStringFormat::format(c.format, {"2", "eth0"}), c.expected) << c.format;
}

}  // namespace
}  // namespace vantrel
