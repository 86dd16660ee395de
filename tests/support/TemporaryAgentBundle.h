#pragma once

// The agent's bundle in a temporary folder, as the build lays it out: inside
// the configuration application (embedded) or on its own (standalone).

#include <string>

#include "tests/support/TempDir.h"

namespace vantrel::test {

class TemporaryAgentBundle {
public:
    explicit TemporaryAgentBundle(bool embedded);

    // The agent's Contents folder.
    const std::string& contentsPath() const { return contentsPath_; }
    // The folder the about window names: the one holding Vantrel.app
    // (embedded) or VantrelMenu.app (standalone).
    const std::string& locationPath() const { return locationPath_; }

private:
    TempDir root_;
    std::string contentsPath_;
    std::string locationPath_;
};

}  // namespace vantrel::test
