/*
 * Reads each hwmonN entry under a root into a Chip (its name, its device's real path, and a map
 * from fan and temperature attribute names to real paths), then sorts the chips by name and device
 * path so the result does not hang on hwmonN numbering. scan walks the sorted chips once. addFans
 * appends every fan whose input parses as a speed, up to kMaximumFans, and each temperature
 * channel is ranked by temperatureRank, the best-ranked one whose input reads being kept. Only
 * names accepted by parseAttributeName enter a chip's map, and values that do not read or parse
 * are logged and left out.
 */
#include "platform/linux/LinuxHwmonScanner.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "platform/linux/LinuxSysfsTree.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
using Scan = LinuxTextScanner;

constexpr std::string_view kHwmonClass = "/sys/class/hwmon";
// Channel numbers above this are not taken for real ones.
constexpr std::uint64_t kMaximumChannel = 9999;

// The map's std::less<> lets attribute() look names up by string_view without building a string.
struct Chip {
    std::string name;
    std::string devicePath;
    // Attribute name ("fan1_input") -> real path below the root.
    std::map<std::string, std::string, std::less<>> attributes;

    // Null when the chip has no such attribute; input paths are dereferenced unchecked only for
    // channels that channelsWithInput found in this same map.
    const std::string* attribute(std::string_view attributeName) const {
        const auto it = attributes.find(attributeName);
        return it == attributes.end() ? nullptr : &it->second;
    }
};

// Only TEXT is lowered, so PREFIX must already be lowercase: "CPU Fan" matches "cpu", but nothing
// matches "CPU".
bool startsWithInsensitive(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The bound i + size <= text.size() stops before a shorter tail; an empty part matches any text,
// even an empty one.
bool containsInsensitive(std::string_view text, std::string_view lowercasePart) {
    for (std::size_t i = 0; i + lowercasePart.size() <= text.size(); ++i)
        if (startsWithInsensitive(text.substr(i), lowercasePart)) return true;
    return false;
}

// "fan3_input" -> {"fan", 3, "input"}; only the attributes read here.
struct AttributeName {
    std::string_view kind;
    std::uint64_t channel = 0;
    std::string_view item;
};

// "fan3_input" gives kind "fan" and "3_input", split at '_' into channel 3 and item "input".
// Channel 0, channels above kMaximumChannel and items other than input, label, max and min (such
// as "temp1_crit") are refused.
std::optional<AttributeName> parseAttributeName(std::string_view name) {
    AttributeName parsed;
    if (name.starts_with("fan"))
        parsed.kind = "fan";
    else if (name.starts_with("temp"))
        parsed.kind = "temp";
    else
        return std::nullopt;
    name.remove_prefix(parsed.kind.size());
    const auto parts = Scan::splitAt(name, '_');
    if (!parts) return std::nullopt;
    const auto channel = Scan::parseDecimal(parts->first);
    if (!channel || *channel == 0 || *channel > kMaximumChannel) return std::nullopt;
    parsed.channel = *channel;
    parsed.item = parts->second;
    if (parsed.item != "input" && parsed.item != "label" && parsed.item != "max" && parsed.item != "min")
        return std::nullopt;
    return parsed;
}

// Nullopt when readFile does not answer Ok, which the kMaximumValueBytes limit given to it can
// cause; the text comes back untrimmed.
std::optional<std::string> readValue(const std::string& path) {
    std::string text;
    if (KVXFileUtilities::readFile(path, text, LinuxHwmonScanner::kMaximumValueBytes) !=
        KVXFileUtilities::ReadResult::Ok)
        return std::nullopt;
    return text;
}

void logLeftOut(const Chip& chip, std::string_view attribute, std::string_view why) {
    KVXLog::writeLimited("LinuxHwmonScanner", "LinuxHwmonScanner: " + KVXLog::excerpt(attribute) + " of " +
                                                  KVXLog::excerpt(chip.name) + " " + std::string(why) +
                                                  "; left out.\n");
}

// The chip of /sys/class/hwmon/ENTRY, with its attributes from hwmonN and its device folder.
Chip readChip(const LinuxSysfsTree& tree, const std::string& entry) {
    const std::string base = std::string(kHwmonClass) + "/" + entry;
    const std::string device = base + "/device";
    Chip chip;
    // The hwmonN folder is read before device/, so a name there wins, and device/name is read only
    // while the name is still empty. On a duplicate attribute, emplace keeps the hwmonN path.
    for (const std::string& folder : {base, device}) {
        if (chip.name.empty())
            if (auto name = readValue(tree.underRoot(folder + "/name"))) chip.name = LinuxSysfsTree::cleanText(*name);
        for (const std::string& name : tree.folderEntries(folder))
            if (parseAttributeName(name)) chip.attributes.emplace(name, tree.underRoot(folder + "/" + name));
    }
    // Falls back to the real path of hwmonN, then to hwmonN as written, when device/ cannot be
    // resolved.
    chip.devicePath = tree.canonicalPath(device).value_or(tree.canonicalPath(base).value_or(base));
    return chip;
}

// The set is ascending, so fans and temperatures are visited in channel order; a channel with a
// label or max but no input is not counted.
std::set<std::uint64_t> channelsWithInput(const Chip& chip, std::string_view kind) {
    std::set<std::uint64_t> channels;
    for (const auto& [name, path] : chip.attributes)
        if (auto parsed = parseAttributeName(name); parsed && parsed->kind == kind && parsed->item == "input")
            channels.insert(parsed->channel);
    return channels;
}

std::string attributeName(std::string_view kind, std::uint64_t channel, std::string_view item) {
    return std::string(kind) + std::to_string(channel) + "_" + std::string(item);
}

// Empty when there is no label file or it does not read.
std::string labelOf(const Chip& chip, std::string_view kind, std::uint64_t channel) {
    const std::string* path = chip.attribute(attributeName(kind, channel, "label"));
    if (!path) return {};
    auto text = readValue(*path);
    return text ? LinuxHwmonScanner::cleanLabel(*text) : std::string();
}

// The path of a fan attribute whose value reads as a speed; empty otherwise.
std::string readableSpeedPath(const Chip& chip, std::uint64_t channel, std::string_view item) {
    const std::string name = attributeName("fan", channel, item);
    const std::string* path = chip.attribute(name);
    if (!path) return {};
    auto text = readValue(*path);
    // The value is checked once, at the scan; a path kept here may stop reading later.
    if (!text || !LinuxHwmonScanner::parseFanSpeed(*text)) {
        logLeftOut(chip, name, "is not a speed");
        return {};
    }
    return *path;
}

void addFans(const Chip& chip, std::vector<LinuxHwmonScanner::Fan>& fans) {
    for (std::uint64_t channel : channelsWithInput(chip, "fan")) {
        // Checked before each fan, so the cap holds across all chips: once it is reached, this
        // chip and every later one add nothing.
        if (fans.size() == LinuxHwmonScanner::kMaximumFans) return;
        const std::string input = attributeName("fan", channel, "input");
        auto text = readValue(*chip.attribute(input));
        const auto speed = text ? LinuxHwmonScanner::parseFanSpeed(*text) : std::nullopt;
        if (!speed) {
            logLeftOut(chip, input, "is not a speed");
            continue;
        }
        LinuxHwmonScanner::Fan fan;
        fan.label = labelOf(chip, "fan", channel);
        fan.channel = channel;
        fan.speed = *speed;
        // A labelled fan on a board chip is never a header: the label shows it is named.
        fan.isBoardHeader = fan.label.empty() && LinuxHwmonScanner::isBoardChip(chip.name);
        fan.inputPath = *chip.attribute(input);
        fan.maximumPath = readableSpeedPath(chip, channel, "max");
        fan.minimumPath = readableSpeedPath(chip, channel, "min");
        fans.push_back(std::move(fan));
    }
}

// How well a temperature stands for the processor: lower is better; none
// when it does not at all. The second number orders sensors of one rank.
std::optional<std::pair<int, std::uint64_t>> temperatureRank(const Chip& chip, std::uint64_t channel,
                                                             const std::string& label) {
    // Ranks: 0 coretemp "Package id N" (N orders packages, so {0,0} beats {0,1}), 1 AMD Tdie, 2
    // AMD Tctl, 3 coretemp "Core 0", 4 a label with cpu or peci on any other chip, 5 acpitz
    // channel 1. The pairs compare first element first.
    if (LinuxHwmonScanner::isExcludedTemperatureChip(chip.name)) return std::nullopt;
    const bool amdProcessor = chip.name == "k10temp" || chip.name == "zenpower";
    if (chip.name == "coretemp") {
        constexpr std::string_view kPackage = "Package id ";
        if (label.starts_with(kPackage)) {
            // A package label whose number does not parse falls through; on coretemp it can then
            // only be ranked as "Core 0", so it gets no rank.
            if (auto package = Scan::parseDecimal(std::string_view(label).substr(kPackage.size())))
                return std::pair{0, *package};
        }
        if (label == "Core 0") return std::pair{3, 0};
    }
    if (amdProcessor && label == "Tdie") return std::pair{1, 0};
    if (amdProcessor && label == "Tctl") return std::pair{2, 0};
    if (!amdProcessor && chip.name != "coretemp" &&
        (containsInsensitive(label, "cpu") || containsInsensitive(label, "peci")))
        return std::pair{4, 0};
    if (chip.name == "acpitz" && channel == 1) return std::pair{5, 0};
    return std::nullopt;
}
}  // namespace

std::optional<std::uint64_t> LinuxHwmonScanner::parseFanSpeed(std::string_view text) {
    // No sign is accepted, so "-1" is not a speed.
    return Scan::parseDecimal(Scan::trim(text));
}

std::optional<std::int64_t> LinuxHwmonScanner::parseMillidegrees(std::string_view text) {
    text = Scan::trim(text);
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const auto magnitude = Scan::parseDecimal(text);
    // "-5000" gives -5000. A magnitude above INT64_MAX is refused so the negation cannot overflow,
    // which also refuses "-9223372036854775808".
    if (!magnitude || *magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
}

std::string LinuxHwmonScanner::cleanLabel(std::string_view text) {
    std::string label = LinuxSysfsTree::cleanText(text);
    for (char& c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return std::string(Scan::trim(label));
}

bool LinuxHwmonScanner::isGraphicsChip(std::string_view name) {
    return name == "amdgpu" || name == "radeon" || name == "nouveau" || name == "i915" || name == "xe";
}

bool LinuxHwmonScanner::isBoardChip(std::string_view name) {
    // Driver names: nct6775 and nct6683 (nct6xxx), it87 (it87, it8xxx),
    // w83627ehf and kin (w83xxx), f71882fg (f71xxx, f81xxx, f8000), sch5627
    // and sch5636, and the older board monitors.
    static constexpr std::string_view kPrefixes[] = {
        "nct6",    "it86",   "it87",   "w83",     "f71",    "f81",  "f8000", "sch56", "smsc47", "pc8736",
        "pc87427", "vt1211", "vt8231", "dme1737", "asb100", "lm78", "lm85",  "lm93",  "adt7",   "emc6d"};
    // Prefix match: "nct6798" and "it8688" both count as board chips.
    for (std::string_view prefix : kPrefixes)
        if (name.starts_with(prefix)) return true;
    return false;
}

bool LinuxHwmonScanner::isExcludedTemperatureChip(std::string_view name) {
    const bool disk = name == "nvme" || name == "drivetemp";
    // The mt76 family names its chips "mt7921_phy0" and the like.
    const bool wireless = name.starts_with("iwlwifi") || name.starts_with("ath") || name.starts_with("mt7");
    // "BAT" must match case exactly, while "battery" matches in any case.
    const bool battery = name.starts_with("BAT") || containsInsensitive(name, "battery");
    return isGraphicsChip(name) || disk || wireless || battery;
}

LinuxHwmonScanner::Sensors LinuxHwmonScanner::scan(const std::string& root) {
    const LinuxSysfsTree tree(root);
    std::vector<Chip> chips;
    for (const std::string& entry : tree.folderEntries(kHwmonClass))
        if (entry.starts_with("hwmon") && Scan::isDigits(std::string_view(entry).substr(5)))
            chips.push_back(readChip(tree, entry));
    std::sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) {
        return std::tie(a.name, a.devicePath) < std::tie(b.name, b.devicePath);
    });

    Sensors sensors;
    // True even when no chip yields a fan or a temperature.
    sensors.hasChips = !chips.empty();
    std::optional<std::pair<int, std::uint64_t>> bestRank;
    for (const Chip& chip : chips) {
        addFans(chip, sensors.fans);
        for (std::uint64_t channel : channelsWithInput(chip, "temp")) {
            const auto rank = temperatureRank(chip, channel, labelOf(chip, "temp", channel));
            // Earlier chips and channels win among equals.
            if (!rank || (bestRank && *bestRank <= *rank)) continue;
            // The input exists, since channelsWithInput found this channel.
            const std::string& path = *chip.attribute(attributeName("temp", channel, "input"));
            auto text = readValue(path);
            if (!text || !parseMillidegrees(*text)) {
                logLeftOut(chip, attributeName("temp", channel, "input"), "is not a temperature");
                continue;
            }
            bestRank = rank;
            sensors.temperaturePath = path;
        }
    }
    return sensors;
}

}  // namespace vantrel
