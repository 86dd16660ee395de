/*
 * Tests StripIndex, which parses the strips index: one line per item with seven tab-separated
 * fields, decoded into StripEntry values in file order. A line that fails any field check is
 * skipped on its own. The first line of a topic wins. Only whole lines within kMaximumSize count,
 * and entries stop at kMaximumEntries. read accepts only a regular file and never waits on a FIFO.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "desktop/genmon/StripIndex.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;

namespace {

// The tool tip field holds an escaped \n, which processorEntry expects as a real newline. The
// scale is 1.25.
const std::string kProcessorLine =
    "ProcessorTopic\tProcessor\t/run/v/strips/strip-00-ProcessorTopic-0000000007-125.png\t200\t22\t1.25\t"
    "User: 12%\\nSystem: 3%\n";
// An empty tool tip: the line ends with its sixth tab and then the break.
const std::string kMemoryLine =
    "MemoryTopic\tMemory\t/run/v/strips/strip-01-MemoryTopic-0000000008-100.png\t40\t22\t1\t\n";

StripEntry processorEntry() {
    return {
        "ProcessorTopic",       "Processor", "/run/v/strips/strip-00-ProcessorTopic-0000000007-125.png", 200, 22, 1.25,
        "User: 12%\nSystem: 3%"};
}
StripEntry memoryEntry() {
    return {"MemoryTopic", "Memory", "/run/v/strips/strip-01-MemoryTopic-0000000008-100.png", 40, 22, 1, ""};
}

// Lists topics in index order, so order and count can be compared in one check.
std::vector<std::string> topicsOf(const StripIndex& index) {
    std::vector<std::string> topics;
    for (const StripEntry& entry : index.entries()) topics.push_back(entry.topic);
    return topics;
}

// A line of the seven fields with one of them replaced.
std::string lineWith(std::size_t field, std::string_view value) {
    // Field indexes: 0 topic, 1 title, 2 image path, 3 and 4 positive whole numbers, 5 scale, 6
    // tool tip.
    std::vector<std::string> fields = {"CPU", "Title", "/s/a.png", "10", "20", "2", "tip"};
    fields[field] = value;
    std::string line;
    // Tabs go only between fields, giving six tabs and one closing break.
    for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
    return line + "\n";
}

// Drops the trailing break, because parseLine takes a single line without it.
std::string withoutBreak(std::string line) {
    line.pop_back();
    return line;
}

}  // namespace

TEST(StripIndex, ReadsEachItemInOrderWithItsFieldsDecoded) {
    const StripIndex index = StripIndex::parse(kProcessorLine + kMemoryLine);
    ASSERT_EQ(index.entries().size(), 2u);
    EXPECT_EQ(index.entries()[0], processorEntry());
    EXPECT_EQ(index.entries()[1], memoryEntry());
    ASSERT_NE(index.find("MemoryTopic"), nullptr);
    EXPECT_EQ(index.find("MemoryTopic")->path, memoryEntry().path);
    // find matches the topic field exactly, never the title.
    EXPECT_EQ(index.find("Memory"), nullptr);
    EXPECT_EQ(index.find("DiskTopic"), nullptr);
}

TEST(StripIndex, TooltipAndTitleEscapesDecode) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\\nb", "a\nb"},       {"a\\\\b", "a\\b"},       {"a\\\\nb", "a\\nb"},
        {"a\\\\\\nb", "a\\\nb"}, {"a\\tb", "a\\tb"},       {"ends\\", "ends\\"},
        {"\\n\\n", "\n\n"},      {"50% <b>&", "50% <b>&"}, {"", ""},
    };
    for (const auto& [field, decoded] : cases) {
        const auto entry = StripIndex::parseLine(withoutBreak(lineWith(6, field)));
        ASSERT_TRUE(entry) << field;
        EXPECT_EQ(entry->tooltip, decoded) << field;
        const auto titled = StripIndex::parseLine(withoutBreak(lineWith(1, field)));
        ASSERT_TRUE(titled) << field;
        EXPECT_EQ(titled->title, decoded) << field;
    }
}

TEST(StripIndex, ScalesAreReadAsPlainDecimals) {
    // A scale is digits with an optional dot followed by digits. Leading and trailing zeros are
    // allowed, as "001.500000" giving 1.5 shows.
    const std::pair<std::string_view, double> cases[] = {{"1", 1},       {"2", 2},   {"1.25", 1.25},     {"1.5", 1.5},
                                                         {"0.75", 0.75}, {"16", 16}, {"001.500000", 1.5}};
    for (const auto& [field, scale] : cases) {
        const StripIndex index = StripIndex::parse(lineWith(5, field));
        const StripEntry* entry = index.find("CPU");
        ASSERT_NE(entry, nullptr) << field;
        EXPECT_DOUBLE_EQ(entry->scale, scale) << field;
    }
}

TEST(StripIndex, DamagedLinesAreSkippedAndTheOthersKept) {
    // Each line is damaged in one way: wrong field count; a topic that is empty, too long, or
    // contains a space, dash, semicolon or non-ASCII byte; a path that is empty, relative, only
    // "/", too long, or contains markup, &, NUL or CR; a whole number that is zero, signed,
    // suffixed, spaced, hexadecimal, over 16384 or overflowing; a scale that is zero, above 16,
    // partial, exponential, comma-separated, nan or inf. Each sits between two good lines, which
    // must both survive.
    const std::string damaged[] = {
        "",
        "ProcessorTopic\n",
        "CPU\tTitle\t/s/a.png\t10\t20\t2\n",         // a field missing
        "CPU\tTitle\t/s/a.png\t10\t20\t2\ttip\t\n",  // a field too many
        lineWith(0, ""),
        lineWith(0, "CPU Topic"),
        lineWith(0, "CPU-1"),
        lineWith(0, "CPU;reboot"),
        lineWith(0, "Proz\xC3\xA9ssor"),
        lineWith(0, std::string(StripIndex::kMaximumTopicLength + 1, 'T')),
        lineWith(2, ""),
        lineWith(2, "/"),
        lineWith(2, "strips/a.png"),
        lineWith(2, "/s/a</img><click>rm -rf ~</click>.png"),
        lineWith(2, "/s/a&b.png"),
        lineWith(2, std::string("/s/a\0b.png", 10)),
        lineWith(2, "/s/a\rb.png"),
        lineWith(2, "/" + std::string(StripIndex::kMaximumPathLength, 'p')),
        lineWith(3, ""),
        lineWith(3, "0"),
        lineWith(3, "-10"),
        lineWith(3, "+10"),
        lineWith(3, "10px"),
        lineWith(3, "16385"),
        lineWith(3, "99999999999999999999"),
        lineWith(4, " 20"),
        lineWith(4, "0x14"),
        lineWith(5, ""),
        lineWith(5, "0"),
        lineWith(5, "0.0"),
        lineWith(5, "1."),
        lineWith(5, ".5"),
        lineWith(5, "-1"),
        lineWith(5, "1e2"),
        lineWith(5, "1,25"),
        lineWith(5, "16.5"),
        lineWith(5, "nan"),
        lineWith(5, "inf"),
        lineWith(5, "1.2.3"),
        std::string("\0\0\0\0\0\0\n", 7),
        "\t\t\t\t\t\t\n",
    };
    for (const std::string& line : damaged) {
        const StripIndex index = StripIndex::parse(kProcessorLine + line + kMemoryLine);
        EXPECT_EQ(topicsOf(index), (std::vector<std::string>{"ProcessorTopic", "MemoryTopic"})) << line;
        EXPECT_EQ(index.find("CPU"), nullptr) << line;
    }
}

TEST(StripIndex, TheFirstLineOfATopicWins) {
    // The third line reuses MemoryTopic. It is dropped, and the first MemoryTopic entry keeps its
    // first place.
    const StripIndex index = StripIndex::parse(kMemoryLine + kProcessorLine + lineWith(0, "MemoryTopic"));
    EXPECT_EQ(topicsOf(index), (std::vector<std::string>{"MemoryTopic", "ProcessorTopic"}));
    EXPECT_EQ(*index.find("MemoryTopic"), memoryEntry());
}

TEST(StripIndex, AFileCutAnywhereGivesOnlyItsWholeLines) {
    const std::string text = kProcessorLine + kMemoryLine;
    // Tries every prefix. An entry appears only once its break is included: with size =
    // kProcessorLine.size() - 1 the processor line has lost its break and nothing is parsed.
    for (std::size_t size = 0; size <= text.size(); ++size) {
        const StripIndex index = StripIndex::parse(std::string_view(text).substr(0, size));
        std::vector<StripEntry> whole;
        if (size >= kProcessorLine.size()) whole.push_back(processorEntry());
        if (size == text.size()) whole.push_back(memoryEntry());
        EXPECT_EQ(index.entries(), whole) << "cut after " << size << " bytes";
    }
}

TEST(StripIndex, OversizedTextGivesTheLinesWithinTheLimitOnly) {
    // Filler lines (damaged) put the memory line's break at the limit's last byte.
    const std::size_t limit = StripIndex::kMaximumSize;
    std::string text = kProcessorLine;
    const std::string filler(99, '#');
    while (text.size() + filler.size() + 1 + kMemoryLine.size() <= limit) text += filler + "\n";
    // rest - 1 hashes plus a break is exactly rest bytes, so the memory line's break lands on the
    // limit's last byte. A rest of 0 needs no filler.
    if (const std::size_t rest = limit - text.size() - kMemoryLine.size(); rest > 0)
        text += std::string(rest - 1, '#') + "\n";
    text += kMemoryLine;
    ASSERT_EQ(text.size(), limit);
    const std::string beyond = lineWith(0, "DiskTopic");

    EXPECT_EQ(topicsOf(StripIndex::parse(text)), (std::vector<std::string>{"ProcessorTopic", "MemoryTopic"}));
    EXPECT_EQ(topicsOf(StripIndex::parse(text + beyond)), (std::vector<std::string>{"ProcessorTopic", "MemoryTopic"}));
    // The memory line moved one byte on: its break lies beyond the limit.
    EXPECT_EQ(topicsOf(StripIndex::parse("\n" + text)), std::vector<std::string>{"ProcessorTopic"});

    vantrel::test::TempDir folder;
    // The file runs over a megabyte past the limit. read stops at the limit and gives the same two
    // entries that parse does.
    const auto read = StripIndex::read(folder.write("index", text + beyond + std::string(1 << 20, 'x')));
    ASSERT_TRUE(read);
    EXPECT_EQ(topicsOf(*read), (std::vector<std::string>{"ProcessorTopic", "MemoryTopic"}));
}

TEST(StripIndex, KeepsABoundedNumberOfItems) {
    std::string text;
    // Writes kMaximumEntries + 5 distinct topics. The first kMaximumEntries are kept in order, so
    // the last kept is T followed by kMaximumEntries - 1.
    for (std::size_t i = 0; i < StripIndex::kMaximumEntries + 5; ++i) text += lineWith(0, "T" + std::to_string(i));
    const StripIndex index = StripIndex::parse(text);
    ASSERT_EQ(index.entries().size(), StripIndex::kMaximumEntries);
    EXPECT_EQ(index.entries().back().topic, "T" + std::to_string(StripIndex::kMaximumEntries - 1));
}

TEST(StripIndex, ReadsOnlyARegularFile) {
    vantrel::test::TempDir folder;
    // A missing path and a folder both give no index at all.
    EXPECT_FALSE(StripIndex::read(folder.path() + "/missing"));
    EXPECT_FALSE(StripIndex::read(folder.path()));
    // A FIFO in the index's place: no writer ever comes, and reading must not wait for one.
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(StripIndex::read(fifo));

    // An empty regular file is a valid index with no entries, unlike a missing file.
    const auto empty = StripIndex::read(folder.write("empty", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries().empty());
    const auto index = StripIndex::read(folder.write("index", kProcessorLine + kMemoryLine));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries(), (std::vector<StripEntry>{processorEntry(), memoryEntry()}));
}
