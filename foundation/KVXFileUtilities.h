#pragma once

// Bounded file reading for outside input (/proc, /sys, settings, resources),
// and durable file writing: a file replaced with writeFileAtomically holds
// either its old or its new contents after a crash at any moment.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

class KVXFileUtilities {
public:
    enum class ReadResult { Ok, Missing, Failed, TooLarge };

    // Reads the whole file into `out` (replacing its contents, keeping its
    // capacity). Files larger than `maximumSize` are refused.
    static ReadResult readFile(const std::string& path, std::string& out, std::size_t maximumSize);

    // The functions below log each failure as one line "LOGNAME: what failed
    // (why)." naming the files involved, and return false.

    // Creates the folder and its missing ancestors, each readable by the user
    // only. True when the folder exists afterwards.
    static bool createFolders(const std::string& folder, std::string_view logName);

    // Replaces the file at PATH with CONTENTS: creates the missing folders (as
    // createFolders), writes PATH.tmp (readable by the user only), flushes it
    // to disk, renames it over PATH and flushes the folder. On failure PATH is
    // unchanged and no temporary file is left behind.
    //
    // The temporary file has a fixed name, so that one left by a writer that
    // died is replaced rather than piling up; writers of one path must take
    // turns (the settings store holds a lock while it writes).
    static bool writeFileAtomically(const std::string& path, std::string_view contents, std::string_view logName);

    // Flushes a folder's entries (a file renamed into it) to disk. On failure
    // `error` holds the errno value; nothing is logged.
    static bool syncFolder(const std::string& folder, int& error);

    // The folder holding PATH: "." for a bare name, "/" for a file in the root.
    static std::string folderOf(const std::string& path);

    // Outside text (a path, a name) made fit for a log line: control bytes
    // shown as '?', very long text shortened.
    static std::string printable(std::string_view text);
};

}  // namespace vantrel
