#pragma once

#include <string>
#include <vector>

namespace vantrel {

// Opens URLs and launches programs through the desktop.
class KVXWorkspace {
public:
    virtual ~KVXWorkspace() = default;
    // Returns false when nothing could open the URL.
    virtual bool openURL(const std::string& url) = 0;
    // Starts a program detached; false when it could not be started.
    virtual bool launchProgram(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

}  // namespace vantrel
