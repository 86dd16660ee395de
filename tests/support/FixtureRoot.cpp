/*
 * Resolves fixture files under the build-configured fixture folder, reads them whole as raw bytes
 * and copies them into a FixtureRoot's temporary tree through the inherited write. A test can
 * build a fake /proc or /sys from canned files this way.
 */
#include "tests/support/FixtureRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::test {

std::string fixturePath(std::string_view relativePath) {
    return (std::filesystem::path(VANTREL_FIXTURES_DIR) / relativePath).string();
}

std::string readFixture(std::string_view relativePath) {
    std::ifstream in(fixturePath(relativePath), std::ios::binary);
    // A missing fixture records a non-fatal failure and returns empty text, so the test runs on
    // and reports the problem at its end.
    if (!in) {
        ADD_FAILURE() << "cannot read the fixture " << fixturePath(relativePath);
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

std::string FixtureRoot::writeFixture(std::string_view relativePath, std::string_view fixture) const {
    return write(relativePath, readFixture(fixture));
}

void FixtureRoot::remove(std::string_view relativePath) const {
    std::filesystem::remove(std::filesystem::path(path()) / relativePath);
}

}  // namespace vantrel::test
