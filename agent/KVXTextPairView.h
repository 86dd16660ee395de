#pragma once

// A menu row showing a label on the left and a value on the right, on one
// line, refreshed in place while its menu is open.

#include <optional>
#include <string>
#include <string_view>

#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXView.h"

namespace vantrel {

// Text drawn with its own appearance, optionally struck through by a single
// line (a value that no longer applies, such as an address that went away).
struct KVXStyledText {
    std::string text;
    bool strikeThrough = false;
    KVXColor color;
    KVXFont font;
    KVXTextAlignment alignment = KVXTextAlignment::Left;
    friend bool operator==(const KVXStyledText&, const KVXStyledText&) = default;
};

class KVXTextPairView : public KVXView {
public:
    // One line of text with its appearance. A styled value, when present,
    // is drawn with its own colour, font and alignment instead of the cell's.
    struct TextCell {
        std::string stringValue;
        std::optional<KVXStyledText> styledValue;
        KVXColor textColor;
        KVXFont font;
        KVXTextAlignment alignment = KVXTextAlignment::Left;
    };

    // The menu font at the standard menu size.
    static KVXFont defaultFont() { return KVXFont::systemFontOfSize(14); }

    explicit KVXTextPairView(KVXRect frame = {});

    const TextCell& leftTextCell() const { return leftTextCell_; }
    const TextCell& rightTextCell() const { return rightTextCell_; }

    // The setters mark the view for redrawing, unless it already has the value.
    void setLeftStringValue(std::string value);
    void setRightStringValue(std::string value);
    void setLeftColor(const KVXColor& color);
    void setRightColor(const KVXColor& color);
    // Applies to both sides.
    void setFont(const KVXFont& font);
    // The label's font alone (section titles in bold).
    void setLeftFont(const KVXFont& font);

    // With `strikeThrough` false the same as the plain setters.
    void setLeftStringValueStrikeThrough(std::string value, bool strikeThrough);
    void setRightStringValueStrikeThrough(std::string value, bool strikeThrough);
    // The text struck through in the side's colour and font, aligned to the
    // side; none for none.
    std::optional<KVXStyledText> strikeThroughStringForStringLeftSide(std::optional<std::string_view> text,
                                                                      bool leftSide) const;

    // The width that shows both texts with at least 10 points between them.
    double optimumWidth() const;

    double horizontalOffsets() const { return horizontalOffsets_; }
    void setHorizontalOffsets(double offsets);

    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;

private:
    // False when the cell already shows that styled text.
    static bool setStyledValue(TextCell& cell, std::optional<KVXStyledText> styled);
    static void drawCell(KVXCanvas& canvas, const TextCell& cell, const KVXRect& rect);

    TextCell leftTextCell_;
    TextCell rightTextCell_;
    double horizontalOffsets_ = 0;
};

}  // namespace vantrel
