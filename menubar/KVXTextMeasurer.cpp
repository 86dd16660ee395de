/*
 * Keeps the process-wide measurer and lays out text with line feeds and tab stops. layOutText
 * splits text into lines and tab-separated runs and measures each run with the measurer it is
 * given. sizeOfString builds on it to give the size of a whole text.
 */
#include "menubar/KVXTextMeasurer.h"

#include <algorithm>

#include "foundation/KVXUTF8.h"

namespace vantrel {

namespace {

std::shared_ptr<const KVXTextMeasurer>& installed() {
    // Starts with the estimate, so measuring works before any backend installs a measurer.
    static std::shared_ptr<const KVXTextMeasurer> measurer = std::make_shared<KVXEstimatingTextMeasurer>();
    return measurer;
}

}  // namespace

double KVXEstimatingTextMeasurer::advanceOfString(std::string_view text, const KVXFont& font) const {
    // Example: "CPU" at 10 points measures 3 × 10 × 0.58 = 17.4.
    double factor = font.kind == KVXFont::Kind::BoldSystem ? 0.62 : 0.58;
    return static_cast<double>(countCharacters(text)) * font.pointSize * factor;
}

// The reference stays valid only while some shared_ptr to the measurer lives, such as the one
// install returns.
const KVXTextMeasurer& KVXTextMeasurer::current() { return *installed(); }

std::shared_ptr<const KVXTextMeasurer> KVXTextMeasurer::install(std::shared_ptr<const KVXTextMeasurer> measurer) {
    auto previous = installed();
    // A null argument installs a fresh estimate, so the slot is never empty.
    installed() = measurer ? std::move(measurer) : std::make_shared<KVXEstimatingTextMeasurer>();
    return previous;
}

KVXSize KVXTextMeasurer::sizeOfString(std::string_view text, const KVXFont& font,
                                      const KVXParagraphStyle& style) const {
    // layOutText always returns at least one line, so empty text has width 0 and the height of one
    // line. A trailing line feed adds an empty line.
    const auto lines = layOutText(text, font, style, *this);
    double width = 0;
    for (const auto& line : lines) width = std::max(width, line.width);
    return {width, static_cast<double>(lines.size()) * lineHeight(font)};
}

std::vector<KVXLaidOutLine> layOutText(std::string_view text, const KVXFont& font, const KVXParagraphStyle& style,
                                       const KVXTextMeasurer& measurer) {
    std::vector<KVXLaidOutLine> lines;
    std::size_t lineStart = 0;
    while (true) {
        // find gives npos when no line feed remains, and min turns it into the end of the text.
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        const std::string_view lineText = text.substr(lineStart, lineEnd - lineStart);
        KVXLaidOutLine line;
        double position = 0;
        std::size_t runStart = 0;
        bool afterTab = false;
        while (true) {
            const std::size_t runEnd = std::min(lineText.find('\t', runStart), lineText.size());
            KVXTextRun run;
            run.text = std::string(lineText.substr(runStart, runEnd - runStart));
            run.width = measurer.advanceOfString(run.text, font);
            run.x = position;
            if (afterTab) {
                // A tab moves to the first stop beyond the end of the text so far.
                auto stop = std::find_if(style.tabStops.begin(), style.tabStops.end(),
                                         [&](const KVXTabStop& s) { return s.location > position; });
                if (stop == style.tabStops.end()) {
                    run.x = position + measurer.advanceOfString(" ", font);
                } else if (stop->alignment == KVXTextAlignment::Right) {
                    // Example: with a right stop at 30 and the text so far ending at 10, a run of
                    // 12 starts at 18. A run of 25 starts at 10 instead of overlapping earlier
                    // text.
                    run.x = std::max(position, stop->location - run.width);
                } else {
                    run.x = stop->location;
                }
            }
            position = run.x + run.width;
            line.runs.push_back(std::move(run));
            if (runEnd >= lineText.size()) break;
            runStart = runEnd + 1;
            // Consecutive tabs give empty runs, each moving to the next stop.
            afterTab = true;
        }
        line.width = position;
        lines.push_back(std::move(line));
        if (lineEnd >= text.size()) break;
        lineStart = lineEnd + 1;
    }
    return lines;
}

}  // namespace vantrel
