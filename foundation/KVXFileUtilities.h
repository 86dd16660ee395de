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

    // The same from an open file, read to its end (the descriptor stays open).
    // Ok, Failed (errno tells why) or TooLarge.
    static ReadResult readDescriptor(int fd, std::string& out, std::size_t maximumSize);

    // The path a chain of symbolic links at PATH ends in, the target of the
    // last link when it does not exist yet; PATH itself when it is no link or
    // cannot be examined. Relative links count from the folder holding them.
    // A chain longer than 40 links (a loop) gives the path reached so far.
    static std::string resolveSymbolicLinks(const std::string& path);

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
    // A symbolic link at PATH is replaced by the file: to change a linked
    // file in place, pass resolveSymbolicLinks(PATH).
    //
    // The temporary file has a fixed name, so that one left by a writer that
    // died is replaced rather than piling up; writers of one path must take
    // turns (the settings store holds a lock while it writes).
    static bool writeFileAtomically(const std::string& path, std::string_view contents, std::string_view logName);
    // The same, also giving the logged failure (without the log name) in
    // `failure`, for callers that show it to the user.
    static bool writeFileAtomically(const std::string& path, std::string_view contents, std::string_view logName,
                                    std::string& failure);

    // Flushes a folder's entries (a file renamed into it) to disk. On failure
    // `error` holds the errno value; nothing is logged.
    static bool syncFolder(const std::string& folder, int& error);

    // The folder holding PATH: "." for a bare name, "/" for a file in the root.
    static std::string folderOf(const std::string& path);
};

}  // namespace vantrel
