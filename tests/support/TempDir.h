#pragma once

// A fresh temporary folder, removed with everything in it at the end (also
// what a test made unreadable or unwritable).

#include <string>
#include <string_view>

namespace vantrel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file below the folder, creating the folders on the way.
    std::string write(std::string_view relativePath, std::string_view contents) const;

private:
    std::string path_;
};

// An XML property-list dictionary of string pairs, as localization tables hold.
std::string stringsTable(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

}  // namespace vantrel::test
