#pragma once

// Fixture files (tests/fixtures) and fake system trees built from them: a
// FixtureRoot is a temporary folder a reader is rooted at, in which a test
// writes the /proc or /sys files it wants the reader to see.

#include <string>
#include <string_view>

#include "tests/support/TempDir.h"

namespace vantrel::test {

// The path of a fixture file, "proc-stat/truncated" for instance.
std::string fixturePath(std::string_view relativePath);
// The bytes of a fixture file; a missing fixture fails the test.
std::string readFixture(std::string_view relativePath);
// The bytes of any file, empty when it cannot be read: for checking what
// the code under test wrote.
std::string fileContents(const std::string& path);

class FixtureRoot : public TempDir {
public:
    // Writes the fixture at FIXTURE (relative to tests/fixtures) as
    // RELATIVEPATH below the root, "proc/stat" for instance.
    std::string writeFixture(std::string_view relativePath, std::string_view fixture) const;
    // Removes a file below the root, as when the kernel has no such file.
    void remove(std::string_view relativePath) const;
};

}  // namespace vantrel::test
