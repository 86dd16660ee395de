/*
 * Reads the machine's model and board strings from DMI or device-tree files below a root.
 * attribute appends an absolute path to root_, reads the file capped at kMaximumFileSize and hands
 * the text to parseAttribute, which cleans it into one bounded line. A missing file reads as empty
 * silently; an unreadable or oversized one is logged and read as empty.
 */
#include "platform/linux/LinuxMachineDescription.h"

#include <fmt/format.h>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXUTF8.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
// Firmware strings are short (DMI: at most 255 bytes); anything longer is not one.
constexpr std::size_t kMaximumFileSize = 4096;
constexpr std::size_t kMaximumValueSize = 256;
}  // namespace

LinuxMachineDescription::LinuxMachineDescription(std::string root) : root_(std::move(root)) {
    // Drops one trailing slash so appended absolute paths do not double it; the default "/"
    // becomes empty, leaving the paths as they are.
    if (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string LinuxMachineDescription::parseAttribute(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    text = LinuxTextScanner::trim(LinuxTextScanner::nextLine(text));
    std::string value;
    for (const std::string& character : splitIntoCharacters(text)) {
        // Stops before any character that would pass 256 bytes, so the value never exceeds
        // kMaximumValueSize and never ends mid-character.
        if (value.size() + character.size() > kMaximumValueSize) break;
        bool incomplete = false;
        // A character counts only if all of its bytes form valid UTF-8; otherwise the whole piece
        // becomes one '?'.
        const bool wellFormed = validUTF8Prefix(character, incomplete) == character.size();
        const bool control =
            character.size() == 1 && (static_cast<unsigned char>(character[0]) < 0x20 || character[0] == '\x7f');
        value += (wellFormed && !control) ? character : std::string("?");
    }
    return value;
}

std::string LinuxMachineDescription::attribute(const char* relativePath) const {
    const std::string path = root_ + relativePath;
    std::string text;
    switch (KVXFileUtilities::readFile(path, text, kMaximumFileSize)) {
        case KVXFileUtilities::ReadResult::Ok:
            return parseAttribute(text);
        case KVXFileUtilities::ReadResult::Missing:
            return {};
        case KVXFileUtilities::ReadResult::TooLarge:
        case KVXFileUtilities::ReadResult::Failed:
            break;
    }
    KVXLog::write(fmt::format("LinuxMachineDescription: cannot read '{}'; it is taken as absent.\n", path));
    return {};
}

KVXMachineDescription LinuxMachineDescription::read() {
    KVXMachineDescription description;
    description.modelCode = attribute("/sys/class/dmi/id/product_name");
    // The device tree is tried only when the DMI product name is missing or empty after parsing.
    if (description.modelCode.empty()) description.modelCode = attribute("/proc/device-tree/model");
    description.boardType = attribute("/sys/class/dmi/id/board_name");
    return description;
}

}  // namespace vantrel
