/*
 * Searches a colon-separated folder list for an executable regular file with a bare name.
 * findProgram returns the first match in list order, and findFirstProgram tries each name in turn
 * over the whole list.
 */
#include "foundation/KVXProgramLocator.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

std::string KVXProgramLocator::findProgram(std::string_view name, std::string_view searchPath) {
    // A name holding '/' is already a path, so it is not searched for.
    if (name.empty() || name.find('/') != std::string_view::npos) return {};
    std::string path(searchPath);
    if (path.empty()) {
        const char* environment = std::getenv("PATH");
        path = environment ? environment : "/usr/local/bin:/usr/bin:/bin";
    }
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Without a colon the rest is the last entry; a trailing colon leaves an empty entry,
        // which is skipped.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;  // relative entries are not searched
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat info {};
        // The regular-file test is needed because a directory can also pass the execute check.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string KVXProgramLocator::findFirstProgram(const std::vector<std::string>& names, std::string_view searchPath) {
    for (const auto& name : names)
        if (auto found = findProgram(name, searchPath); !found.empty()) return found;
    return {};
}

}  // namespace vantrel
