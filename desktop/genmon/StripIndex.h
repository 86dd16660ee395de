#pragma once

// The agent's list of active strips, strips/index in its runtime folder: one
// line per item, TOPIC, TITLE, PATH, WIDTH, HEIGHT, SCALE and TOOLTIP
// separated by tabs, the tooltip with `\` written `\\` and line breaks `\n`.
// The file is read up to a bounded size and every line is checked on its
// own: a damaged, truncated or oversized file gives the lines that are whole
// (ended by their line break) and well formed, never more.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::strip {

struct StripEntry {
    std::string topic;  // letters and digits only
    std::string title;
    std::string path;  // absolute, free of control and markup characters
    int width = 0;     // pixels, 1 ... kMaximumDimension
    int height = 0;
    double scale = 1;     // device pixel ratio, above 0 and at most kMaximumScale
    std::string tooltip;  // decoded: real line breaks and backslashes

    bool operator==(const StripEntry&) const = default;
};

class StripIndex {
public:
    // Bytes of the file that are read; lines that end beyond them are dropped.
    static constexpr std::size_t kMaximumSize = 64 * 1024;
    // Entries kept; the agent has a handful of topics.
    static constexpr std::size_t kMaximumEntries = 64;
    static constexpr std::size_t kMaximumTopicLength = 64;
    static constexpr std::size_t kMaximumPathLength = 4096;
    static constexpr int kMaximumDimension = 16384;
    static constexpr double kMaximumScale = 16;

    // The index text as written by the agent: its lines whose line break
    // lies within the first kMaximumSize bytes, the first of each topic, at
    // most kMaximumEntries.
    static StripIndex parse(std::string_view text);
    // The index file at `path`; nothing when it is missing, not a regular
    // file or unreadable.
    static std::optional<StripIndex> read(const std::string& path);

    // A name the agent gives topics: letters and digits, not too long.
    static bool isTopic(std::string_view text);
    // One line without its line break; nothing when it is damaged.
    static std::optional<StripEntry> parseLine(std::string_view line);

    const std::vector<StripEntry>& entries() const { return entries_; }
    // The first entry of a topic; null when there is none.
    const StripEntry* find(std::string_view topic) const;

private:
    std::vector<StripEntry> entries_;
};

}  // namespace vantrel::strip
