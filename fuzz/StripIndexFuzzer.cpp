// Strip index files of arbitrary bytes through the parser vantrel-strip reads
// them with, and every entry it finds through the output the panel reads.
// Besides not crashing, the parser keeps promises that hold for any text,
// checked here with a reading of the text of their own: the entries come, in
// order, from whole lines (ended by their line break within the size limit)
// that start with their topic and hold seven fields and no more, each topic
// once; the fields keep their bounds. The output's tooltip is markup with no tag of its own and
// valid UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "desktop/genmon/GenmonOutput.h"
#include "desktop/genmon/StripIndex.h"

using namespace vantrel::strip;

namespace {

[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "strip index: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) failure(what);
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Whether text is UTF-8 as Pango takes it: each character in its shortest
// form, no surrogates, nothing beyond U+10FFFF.
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next >> 6 != 2) return false;
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

// Markup showing text literally: no tag, each '&' starting an entity, no
// control character but line breaks and tabs.
void checkEscaped(std::string_view markup) {
    check(markup.find_first_of("<>") == std::string_view::npos, "escaped text holds a tag character");
    check(isUtf8(markup), "escaped text is not UTF-8");
    check(std::none_of(markup.begin(), markup.end(), [](char c) { return isControl(c) && c != '\n' && c != '\t'; }),
          "escaped text holds a control character");
    for (auto at = markup.find('&'); at != std::string_view::npos; at = markup.find('&', at + 1)) {
        const std::string_view rest = markup.substr(at);
        check(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                  rest.starts_with("&quot;") || rest.starts_with("&apos;"),
              "escaped text holds a bare '&'");
    }
}

// The line starting at `start`, without its line break; false when that
// break is missing or lies beyond the size limit.
bool wholeLineFrom(std::string_view text, std::size_t start, std::string_view& line) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos || end >= StripIndex::kMaximumSize) return false;
    line = text.substr(start, end - start);
    return true;
}

// The field of a tab-separated line.
std::string_view field(std::string_view line, std::size_t number) {
    for (; number > 0; --number) line.remove_prefix(std::min(line.size(), line.find('\t') + 1));
    return line.substr(0, line.find('\t'));
}

void checkEntry(std::string_view text, std::size_t& searchFrom, const StripEntry& entry) {
    check(StripIndex::isTopic(entry.topic), "topic of other characters");
    check(entry.width >= 1 && entry.width <= StripIndex::kMaximumDimension, "width out of bounds");
    check(entry.height >= 1 && entry.height <= StripIndex::kMaximumDimension, "height out of bounds");
    check(entry.scale > 0 && entry.scale <= StripIndex::kMaximumScale, "scale out of bounds");
    check(entry.path.size() >= 2 && entry.path.front() == '/' && entry.path.size() <= StripIndex::kMaximumPathLength,
          "path not absolute or too long");
    check(std::none_of(entry.path.begin(), entry.path.end(),
                       [](char c) { return isControl(c) || c == '<' || c == '>' || c == '&'; }),
          "path holds a control or markup character");
    check(entry.tooltip.find('\t') == std::string::npos && entry.title.find('\t') == std::string::npos,
          "a field holds a tab");

    // The entry's line: a whole line after the previous entry's, of seven
    // fields, the first its topic and the third its path, that reads as the entry.
    const std::string start = entry.topic + '\t';
    std::string_view line;
    for (;;) {
        const std::size_t at = text.find(start, searchFrom);
        check(at != std::string_view::npos && at < StripIndex::kMaximumSize, "an entry without its line, in order");
        searchFrom = at + 1;
        if ((at == 0 || text[at - 1] == '\n') && wholeLineFrom(text, at, line) &&
            std::count(line.begin(), line.end(), '\t') == 6 && field(line, 2) == entry.path &&
            StripIndex::parseLine(line) == entry)
            break;
    }
    check(entry.title.size() + entry.tooltip.size() + entry.path.size() <= line.size(), "fields longer than the line");
    searchFrom = static_cast<std::size_t>(line.data() + line.size() - text.data());

    const std::string output = GenmonOutput::forEntry(entry);
    check(output.starts_with("<img>" + entry.path + "</img><click>"), "the output does not start with the image");
    const std::string command = GenmonOutput::popUpMenuCommand(entry.topic);
    const auto tool = output.find("</click><tool>");
    check(tool != std::string::npos && output.compare(tool - command.size(), command.size(), command) == 0,
          "the click is not the menu command");
    check(output.ends_with("</tool>\n"), "the output does not end with the tooltip");
    const std::size_t open = tool + std::string_view("</click><tool>").size();
    checkEscaped(std::string_view(output).substr(open, output.size() - open - std::string_view("</tool>\n").size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const StripIndex index = StripIndex::parse(text);
    check(index.entries().size() <= StripIndex::kMaximumEntries, "more entries than kept");
    std::set<std::string> topics;
    std::size_t searchFrom = 0;
    for (const StripEntry& entry : index.entries()) {
        check(topics.insert(entry.topic).second, "a topic twice");
        checkEntry(text, searchFrom, entry);
        check(index.find(entry.topic) == &entry, "find gives another entry");
    }
    checkEscaped(GenmonOutput::escapeMarkup(text.substr(0, 4096)));
    return 0;
}
