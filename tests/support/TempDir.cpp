/*
 * Creates a uniquely named folder under the system temporary directory when constructed and
 * deletes it with everything in it when destroyed. write puts files below that folder.
 * stringsTable renders string pairs as an XML property-list dictionary.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "foundation/KVXPropertyList.h"

namespace vantrel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer in place, so afterwards pattern holds the
    // path it created; a null return means no folder exists.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    // Every filesystem call here takes an error code instead of throwing, because a destructor
    // must not throw; a failed iteration stops the loop, but remove_all is still tried.
    std::error_code error;
    // Give back permissions a test took away, so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it); it.increment(error)) {
        // Symlinks are skipped so that the permissions of targets outside the folder are left
        // alone; owner_all is added to what each entry already has.
        if (!it->is_symlink(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

std::string TempDir::write(std::string_view relativePath, std::string_view contents) const {
    std::filesystem::path file = std::filesystem::path(path_) / relativePath;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(file, std::ios::binary) << contents;
    return file.string();
}

std::string stringsTable(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    KVXDictionary dict;
    // insert_or_assign lets a later pair with the same key replace an earlier one.
    for (const auto& [k, v] : entries) dict.insert_or_assign(std::string(k), KVXValue(v));
    return *KVXPropertyList::toXML(KVXValue(dict));
}

}  // namespace vantrel::test
