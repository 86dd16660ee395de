#pragma once

// A panel host's announcement to the agent: the empty file hosts/KIND.PID in
// the runtime folder ($XDG_RUNTIME_DIR/vantrel), which the agent counts while
// the file exists and the process PID lives.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::strip {

class StripHostFile {
public:
    // The runtime folder for a value of XDG_RUNTIME_DIR; nothing when it is
    // unset, empty or not an absolute path.
    static std::optional<std::string> vantrelFolder(const char* runtimeDirectory);
    // A kind of host: lower-case letters only, not too long.
    static bool isKind(std::string_view text);

    // `kind` must satisfy isKind and `pid` be positive (std::logic_error otherwise).
    StripHostFile(std::string vantrelFolder, std::string_view kind, pid_t pid);

    const std::string& path() const { return path_; }
    bool exists() const;
    // Creates the file, and the runtime and hosts folders (mode 0700) when
    // they are missing; false when it cannot.
    bool create() const;
    // Removes the file; true when it is gone.
    bool remove() const;

    // Removes the files KIND.PID in `folder` whose process has ended, left
    // by hosts that could not remove their own.
    static void removeThoseOfEndedProcesses(const std::string& folder, std::string_view kind);
    // Makes a folder of the user's own (mode 0700) when it is missing; false
    // when there is no folder at `path` afterwards.
    static bool makePrivateFolder(const std::string& path);

private:
    std::string folder_;
    std::string path_;
};

}  // namespace vantrel::strip
