#pragma once

// Text measurement outside drawing: cells compute their widths whenever their
// content changes, so the process has one measurer in force. The Qt layer
// installs one backed by real fonts; until then an estimate stands in.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/KVXFont.h"
#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXTextMeasurer {
public:
    virtual ~KVXTextMeasurer() = default;

    // Advance width of one line of text without tabs or line feeds.
    virtual double advanceOfString(std::string_view text, const KVXFont& font) const = 0;
    // Distance from one line to the next.
    virtual double lineHeight(const KVXFont& font) const = 0;
    // Distance from the top of a line to its baseline.
    virtual double ascent(const KVXFont& font) const = 0;

    // Size of the text laid out with its line feeds and the paragraph style's
    // tab stops: the widest line by the number of lines times the line height.
    KVXSize sizeOfString(std::string_view text, const KVXFont& font, const KVXParagraphStyle& style = {}) const;

    static const KVXTextMeasurer& current();
    // Installs a measurer (none restores the estimate) and returns the previous one.
    static std::shared_ptr<const KVXTextMeasurer> install(std::shared_ptr<const KVXTextMeasurer> measurer);
};

// Rough metrics from the code-point count, used where no real fonts exist.
class KVXEstimatingTextMeasurer : public KVXTextMeasurer {
public:
    double advanceOfString(std::string_view text, const KVXFont& font) const override;
    double lineHeight(const KVXFont& font) const override { return font.pointSize * 1.2; }
    double ascent(const KVXFont& font) const override { return font.pointSize * 0.95; }
};

// One line of text placed with its tab stops: runs of text between tabs, each
// with its horizontal position relative to the line's start.
struct KVXTextRun {
    std::string text;
    double x = 0;
    double width = 0;
};

struct KVXLaidOutLine {
    std::vector<KVXTextRun> runs;
    double width = 0;
};

// Lays out each line of the text (split at line feeds). A tab moves to the
// first tab stop beyond the text so far: the next run starts at a left stop
// or ends at a right stop (never moving back over earlier text). Without a
// stop left, a tab counts as one blank.
std::vector<KVXLaidOutLine> layOutText(std::string_view text, const KVXFont& font, const KVXParagraphStyle& style,
                                       const KVXTextMeasurer& measurer);

}  // namespace vantrel
