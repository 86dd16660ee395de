// Settings files of arbitrary bytes, read through the settings store the way
// the programs read them. Each input is written as a domain's file in one
// temporary folder kept for the whole run (in memory where /dev/shm exists, so
// that the store's flushes cost little) and read twice: by copyDomain, and by
// setValue, which reads the file again under the domain's lock before it
// writes one key.
//
// The property-list reader alone decides what the file must give. A file that
// holds a dictionary comes through whole and stays as it was; any other file
// (refused text, another top-level type) leaves the domain empty and is moved
// aside byte for byte to DOMAIN.plist.corrupt, with nothing left in its place.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "platform/linux/XdgPreferencesStore.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDomain = "com.veltrax.demo.vantrel";
constexpr std::string_view kMarkerKey = "FuzzMarker";

XdgPreferencesStore* store = nullptr;
std::string folder;
std::string file;     // FOLDER/DOMAIN.plist
std::string corrupt;  // the name the first damaged file is moved to

void removeFolder() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

// The failing input is kept by the fuzzer; the folder goes.
[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "settings store: %s\n", what);
    removeFolder();
    std::abort();
}

std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The domain's file holds exactly `bytes`, and nothing is kept aside yet.
void placeFile(std::string_view bytes) {
    std::error_code ignored;
    fs::remove(corrupt, ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) failure("cannot write the settings file");
}

// The written form of a dictionary, which compares reals holding NaN too.
std::string written(const KVXDictionary& settings) {
    auto xml = KVXPropertyList::toXML(KVXValue(settings));
    if (!xml) failure("settings read from a file cannot be written");
    return *xml;
}

// What the domain must read as: the file's dictionary, or nothing when the
// file has to be moved aside.
std::optional<KVXDictionary> expectedSettings(std::string_view bytes) {
    auto value = KVXPropertyList::fromXML(bytes, "fuzz input");
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->dictionaryValue();
}

// After the store has met a file it cannot take settings from.
void checkMovedAside(std::string_view bytes) {
    auto kept = readBytes(corrupt);
    if (!kept) failure("a damaged file was not moved aside to .corrupt");
    if (*kept != bytes) failure("the file moved aside differs from the damaged file");
    if (fs::exists(corrupt + ".1")) failure("a damaged file was moved aside twice");
}

void checkCopyDomain(std::string_view bytes, const std::optional<KVXDictionary>& expected) {
    placeFile(bytes);
    const KVXDictionary settings = store->copyDomain(kDomain, KVXPreferencesScope::AnyHost);
    if (expected) {
        if (written(settings) != written(*expected)) failure("copyDomain read other settings than the file holds");
        if (readBytes(file) != bytes) failure("copyDomain changed a readable file");
        if (fs::exists(corrupt)) failure("copyDomain moved a readable file aside");
        return;
    }
    if (!settings.empty()) failure("a damaged file gave settings instead of the defaults");
    if (fs::exists(file)) failure("a damaged file was left in place by copyDomain");
    checkMovedAside(bytes);
}

void checkSetValue(std::string_view bytes, const std::optional<KVXDictionary>& expected) {
    placeFile(bytes);
    const KVXValue marker("set");
    if (!store->setValue(kDomain, KVXPreferencesScope::AnyHost, kMarkerKey, marker))
        failure("setValue failed on a file it can read or move aside");
    KVXDictionary wanted = expected.value_or(KVXDictionary());
    wanted.insert_or_assign(std::string(kMarkerKey), marker);
    auto now = readBytes(file);
    if (!now) failure("setValue left no settings file");
    auto stored = expectedSettings(*now);
    if (!stored) failure("setValue wrote a file that does not read back");
    if (written(*stored) != written(wanted)) failure("setValue lost or changed settings of the file");
    if (expected) {
        if (fs::exists(corrupt)) failure("setValue moved a readable file aside");
        return;
    }
    checkMovedAside(bytes);
}

// The folder for the settings files: in memory when the system has one.
std::string temporaryFolder() {
    std::string base = "/dev/shm";
    if (::access(base.c_str(), W_OK | X_OK) != 0) {
        std::error_code error;
        base = fs::temp_directory_path(error).string();
        if (error) base = "/tmp";
    }
    std::string pattern = base + "/vantrel-fuzz-settings-XXXXXX";
    if (!::mkdtemp(pattern.data())) failure("cannot create a temporary folder");
    return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KVXLog::setSink([](std::string_view) {});
    folder = temporaryFolder();
    std::atexit(removeFolder);
    store = new XdgPreferencesStore(folder, "fuzz");  // lives until the process ends
    file = store->pathForDomain(kDomain, KVXPreferencesScope::AnyHost);
    if (file.empty()) failure("the store refuses the domain");
    corrupt = file + ".corrupt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<KVXDictionary> expected = expectedSettings(bytes);
    checkCopyDomain(bytes, expected);
    checkSetValue(bytes, expected);
    return 0;
}
