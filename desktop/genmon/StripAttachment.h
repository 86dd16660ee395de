#pragma once

// `vantrel-strip --attach KIND`: announces a host whose own code cannot keep
// a file of its own alive (a panel applet) for as long as the process that
// started it lives. The file hosts/KIND.<own pid> exists from the start until
// SIGTERM, SIGINT or SIGHUP arrives; the parent's death sends SIGTERM.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vantrel::strip {

class StripAttachment {
public:
    // Runs until one of the signals arrives and gives the exit status: 0
    // after removing the file on a signal, or at once when the parent (its
    // process at start-up: `parentAtStart`) has already gone; 1 when the file
    // cannot be made. `kind` must satisfy StripHostFile::isKind.
    static int run(const std::string& vantrelFolder, std::string_view kind, pid_t parentAtStart);
};

}  // namespace vantrel::strip
