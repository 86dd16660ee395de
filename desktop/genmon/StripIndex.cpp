#include "desktop/genmon/StripIndex.h"

#include <algorithm>
#include <charconv>

#include "desktop/genmon/BoundedFile.h"

namespace vantrel::strip {

namespace {

constexpr std::size_t kFieldCount = 7;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::optional<int> parseDimension(std::string_view field) {
    if (field.empty() || field.size() > 5 || !std::all_of(field.begin(), field.end(), isDigit)) return std::nullopt;
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    if (value < 1 || value > StripIndex::kMaximumDimension) return std::nullopt;
    return value;
}

// A plain decimal: digits, optionally a point and more digits.
std::optional<double> parseScale(std::string_view field) {
    const auto point = field.find('.');
    const std::string_view whole = field.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : field.substr(point + 1);
    if (whole.empty() || whole.size() > 3 || fraction.size() > 6 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    if (!std::all_of(whole.begin(), whole.end(), isDigit) || !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    double value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    double unit = 1;
    for (char c : fraction) value += (c - '0') * (unit /= 10);
    if (!(value > 0) || value > StripIndex::kMaximumScale) return std::nullopt;
    return value;
}

// A path the image tag can hold as it is: absolute, without control
// characters and without the characters markup gives a meaning to.
bool isImagePath(std::string_view field) {
    if (field.size() < 2 || field.size() > StripIndex::kMaximumPathLength || field.front() != '/') return false;
    return std::none_of(field.begin(), field.end(),
                        [](char c) { return isControl(c) || c == '<' || c == '>' || c == '&'; });
}

// `\\` stands for a backslash and `\n` for a line break; any other backslash
// is kept as it is.
std::string decodeText(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == '\\' || field[i + 1] == 'n')) {
            text += field[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

bool StripIndex::isTopic(std::string_view text) {
    return !text.empty() && text.size() <= kMaximumTopicLength &&
           std::all_of(text.begin(), text.end(), isLetterOrDigit);
}

std::optional<StripEntry> StripIndex::parseLine(std::string_view line) {
    std::string_view fields[kFieldCount];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        if (count == kFieldCount) return std::nullopt;  // more fields than a line has
        fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count != kFieldCount) return std::nullopt;
    const auto width = parseDimension(fields[3]);
    const auto height = parseDimension(fields[4]);
    const auto scale = parseScale(fields[5]);
    if (!isTopic(fields[0]) || !isImagePath(fields[2]) || !width || !height || !scale) return std::nullopt;
    StripEntry entry;
    entry.topic = fields[0];
    entry.title = decodeText(fields[1]);
    entry.path = fields[2];
    entry.width = *width;
    entry.height = *height;
    entry.scale = *scale;
    entry.tooltip = decodeText(fields[6]);
    return entry;
}

StripIndex StripIndex::parse(std::string_view text) {
    StripIndex index;
    std::string_view rest = text.substr(0, kMaximumSize);
    // A line counts once its line break is there: the rest of a file cut
    // short, or cut at the size limit, is no line.
    for (auto end = rest.find('\n'); end != std::string_view::npos && index.entries_.size() < kMaximumEntries;
         end = rest.find('\n')) {
        auto entry = parseLine(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (entry && !index.find(entry->topic)) index.entries_.push_back(std::move(*entry));
    }
    return index;
}

std::optional<StripIndex> StripIndex::read(const std::string& path) {
    // One byte beyond the limit tells an oversized file from one of the limit's size.
    const auto text = BoundedFile::read(path, kMaximumSize + 1);
    if (!text) return std::nullopt;
    return parse(*text);
}

const StripEntry* StripIndex::find(std::string_view topic) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const StripEntry& entry) { return entry.topic == topic; });
    return found == entries_.end() ? nullptr : &*found;
}

}  // namespace vantrel::strip
