#pragma once

// Opens URLs through the desktop's services and starts programs detached,
// always with an argument list and never through a shell.

#include "foundation/KVXWorkspace.h"

namespace vantrel {

class QtWorkspace : public KVXWorkspace {
public:
    // False for an empty text, a text that is not an absolute URL, or when
    // nothing could open it.
    bool openURL(const std::string& url) override;
    // False for an empty path or when the program could not be started.
    bool launchProgram(const std::string& path, const std::vector<std::string>& arguments) override;
};

}  // namespace vantrel
