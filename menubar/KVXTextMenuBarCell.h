#pragma once

// A label: one line, two lines (primary above secondary) or up to three
// letters stacked vertically.

#include <array>

#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXTextMenuBarCell : public KVXMenuBarCell {
public:
    enum TextStyle { OneLine = 0, TwoLines = 1, Vertical = 2 };
    // The detail of each style in the configuration code; one line first, as
    // the style an unknown one writes.
    static constexpr std::array<KVXCellDetailCode, 3> kDetailCodes{{
        {"N", OneLine},
        {"2", TwoLines},
        {"V", Vertical},
    }};

    KVXTextMenuBarCell();
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // A cell of the detail's style; none for a detail not in the table.
    static std::unique_ptr<KVXTextMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXTextMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    const std::string& stringValue() const { return stringValue_; }
    void setStringValue(std::string value);
    const std::string& secondaryStringValue() const { return secondaryStringValue_; }
    void setSecondaryStringValue(std::string value);
    int textStyle() const { return textStyle_; }
    void setTextStyle(int style);
    // 0 = the width follows the text.
    double fixedWidth() const { return fixedWidth_; }
    void setFixedWidth(double width);
    const KVXParagraphStyle& outputStyle() const { return outputStyle_; }
    void setOutputStyle(KVXParagraphStyle style);

    // A label: its text (both lines of two) on one line.
    CompactRank compactRank() const override { return CompactRank::Label; }
    std::string plainText() const override;
    // The first line alone.
    std::string compactText() const override { return singleLine(stringValue_); }

    // The font of the current style at the current height.
    KVXFont font() const;
    void recomputeWidth();
    // Keeps the width of the given text (of "W" when vertical); ignores "".
    void setFixedWidthBasedOnMaximumString(std::string_view text);
    // Three tab stops: right at L, right at L + N, left at L + N + B / 2, with
    // L, N and B the widths of the label pattern, the number pattern and a
    // blank. Empty patterns are programming errors (std::logic_error).
    void setTabStopsForLabelMaximumStringNumberMaximumString(std::string_view labelPattern,
                                                             std::string_view numberPattern);

private:
    KVXTextMenuBarCell(const KVXTextMenuBarCell&) = default;

    std::string stringValue_;
    std::string secondaryStringValue_;
    int textStyle_ = OneLine;
    double fixedWidth_ = 0;
    KVXParagraphStyle outputStyle_;
};

}  // namespace vantrel
