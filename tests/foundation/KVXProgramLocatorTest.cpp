/*
 * Checks that KVXProgramLocator walks a colon-separated search path in order and returns the first
 * file found that is executable. Names containing a parent-directory step yield an empty result.
 * findFirstProgram tries several names and returns the first one found.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/KVXProgramLocator.h"
#include "tests/support/TempDir.h"

using namespace vantrel;

TEST(KVXProgramLocator, FindsExecutablesInSearchOrder) {
    test::TempDir dir;
    std::string first = dir.write("a/tool", "#!/bin/sh\n");
    std::string second = dir.write("b/tool", "#!/bin/sh\n");
    std::string plain = dir.write("b/plain", "not executable");
    ::chmod(first.c_str(), 0644);  // not executable: skipped
    ::chmod(second.c_str(), 0755);
    // A relative entry leads the list and a/ holds a tool that is not executable, so the answer is
    // the tool under b/.
    const std::string path = "relative:" + dir.path() + "/a:" + dir.path() + "/b";
    EXPECT_EQ(KVXProgramLocator::findProgram("tool", path), second);
    EXPECT_EQ(KVXProgramLocator::findProgram("plain", path), "");
    EXPECT_EQ(KVXProgramLocator::findProgram("../b/tool", path), "");
    EXPECT_EQ(KVXProgramLocator::findFirstProgram({"missing", "tool"}, path), second);
    EXPECT_EQ(KVXProgramLocator::findProgram("sh", "/bin"), "/bin/sh");
}
