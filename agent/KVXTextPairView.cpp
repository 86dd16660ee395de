/*
 * Draws a menu row as two one-line text cells, a label on the left and a value on the right, both
 * laid out in the same rectangle inset by the horizontal offsets and kept apart only by their
 * alignment. Every setter compares before it stores and calls setNeedsDisplay only on a real
 * change. The plain setters drop any styled value, and the strike-through setters put in a styled
 * copy of the side's current colour and font. drawCell then draws with the styled appearance and
 * strokes a line across the text's measured width. optimumWidth measures stringValue, which
 * setStyledValue keeps equal to the styled text.
 */
#include "agent/KVXTextPairView.h"

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXTextMeasurer.h"

namespace vantrel {

KVXTextPairView::KVXTextPairView(KVXRect frame) : KVXView(frame) {
    leftTextCell_.textColor = KVXColor::systemColor(KVXSystemColor::Label);
    leftTextCell_.font = defaultFont();
    leftTextCell_.alignment = KVXTextAlignment::Left;
    rightTextCell_.textColor = KVXColor::systemColor(KVXSystemColor::Text);
    rightTextCell_.font = defaultFont();
    rightTextCell_.alignment = KVXTextAlignment::Right;
}

void KVXTextPairView::setLeftStringValue(std::string value) {
    // The early return applies only when no styled value is set, so a struck-through cell given
    // its same text still resets and is drawn plain again.
    if (!leftTextCell_.styledValue && value == leftTextCell_.stringValue) return;
    leftTextCell_.stringValue = std::move(value);
    leftTextCell_.styledValue.reset();
    setNeedsDisplay();
}

void KVXTextPairView::setRightStringValue(std::string value) {
    if (!rightTextCell_.styledValue && value == rightTextCell_.stringValue) return;
    rightTextCell_.stringValue = std::move(value);
    rightTextCell_.styledValue.reset();
    setNeedsDisplay();
}

void KVXTextPairView::setLeftColor(const KVXColor& color) {
    if (color == leftTextCell_.textColor) return;
    leftTextCell_.textColor = color;
    setNeedsDisplay();
}

void KVXTextPairView::setRightColor(const KVXColor& color) {
    if (color == rightTextCell_.textColor) return;
    rightTextCell_.textColor = color;
    setNeedsDisplay();
}

void KVXTextPairView::setFont(const KVXFont& font) {
    if (font == leftTextCell_.font && font == rightTextCell_.font) return;
    leftTextCell_.font = font;
    rightTextCell_.font = font;
    setNeedsDisplay();
}

void KVXTextPairView::setLeftFont(const KVXFont& font) {
    if (font == leftTextCell_.font) return;
    leftTextCell_.font = font;
    setNeedsDisplay();
}

// Returns false only when the cell already holds an equal styled value. A null styled value on a
// plain cell still returns true and empties the text. Mirroring the styled text into stringValue
// keeps optimumWidth measuring what drawCell draws.
bool KVXTextPairView::setStyledValue(TextCell& cell, std::optional<KVXStyledText> styled) {
    if (cell.styledValue && styled == cell.styledValue) return false;
    cell.stringValue = styled ? styled->text : std::string();
    cell.styledValue = std::move(styled);
    return true;
}

void KVXTextPairView::setLeftStringValueStrikeThrough(std::string value, bool strikeThrough) {
    if (!strikeThrough) {
        setLeftStringValue(std::move(value));
        return;
    }
    if (setStyledValue(leftTextCell_, strikeThroughStringForStringLeftSide(value, true))) setNeedsDisplay();
}

void KVXTextPairView::setRightStringValueStrikeThrough(std::string value, bool strikeThrough) {
    if (!strikeThrough) {
        setRightStringValue(std::move(value));
        return;
    }
    // Passing false as leftSide takes the right cell's colour and font and right alignment for the
    // struck text.
    if (setStyledValue(rightTextCell_, strikeThroughStringForStringLeftSide(value, false))) setNeedsDisplay();
}

std::optional<KVXStyledText> KVXTextPairView::strikeThroughStringForStringLeftSide(std::optional<std::string_view> text,
                                                                                   bool leftSide) const {
    if (!text) return std::nullopt;
    const TextCell& cell = leftSide ? leftTextCell_ : rightTextCell_;
    // The colour and font are copied at this call, and drawCell prefers the styled ones. A later
    // setLeftColor or setFont therefore leaves an existing struck value looking as it did.
    return KVXStyledText{std::string(*text), true, cell.textColor, cell.font,
                         leftSide ? KVXTextAlignment::Left : KVXTextAlignment::Right};
}

double KVXTextPairView::optimumWidth() const {
    const KVXTextMeasurer& measurer = KVXTextMeasurer::current();
    // Uses the shared measurer, not the canvas's. Example: offsets 20, left text 60 wide, right
    // text 40 wide gives 2·20 + 10 + 60 + 40 = 150.
    return 2 * horizontalOffsets_ + 10 + measurer.sizeOfString(leftTextCell_.stringValue, leftTextCell_.font).width +
           measurer.sizeOfString(rightTextCell_.stringValue, rightTextCell_.font).width;
}

void KVXTextPairView::setHorizontalOffsets(double offsets) {
    if (offsets == horizontalOffsets_) return;
    horizontalOffsets_ = offsets;
    setNeedsDisplay();
}

void KVXTextPairView::drawRect(KVXCanvas& canvas, const KVXRect&) {
    const KVXRect b = bounds();
    // Both cells get this same rectangle, so in a row narrower than optimumWidth the two texts can
    // overlap.
    const KVXRect rect(b.minX() + horizontalOffsets_, b.minY(), b.width() - 2 * horizontalOffsets_, b.height());
    drawCell(canvas, leftTextCell_, rect);
    drawCell(canvas, rightTextCell_, rect);
}

void KVXTextPairView::drawCell(KVXCanvas& canvas, const TextCell& cell, const KVXRect& rect) {
    const std::string& text = cell.styledValue ? cell.styledValue->text : cell.stringValue;
    // An empty text draws nothing, not even a strike line.
    if (text.empty()) return;
    KVXTextAttributes attributes;
    attributes.font = cell.styledValue ? cell.styledValue->font : cell.font;
    attributes.color = cell.styledValue ? cell.styledValue->color : cell.textColor;
    attributes.paragraphStyle.alignment = cell.styledValue ? cell.styledValue->alignment : cell.alignment;

    // One line, centred vertically in the row.
    const KVXTextMeasurer& measurer = canvas.textMeasurer();
    const double lineHeight = measurer.lineHeight(attributes.font);
    // Example: a row 22 high and a line height of 17 put the line's top at minY + 2.5.
    const KVXRect line(rect.minX(), rect.minY() + (rect.height() - lineHeight) / 2, rect.width(), lineHeight);
    canvas.drawStringInRect(text, line, attributes);

    if (!cell.styledValue || !cell.styledValue->strikeThrough) return;
    const double width = measurer.sizeOfString(text, attributes.font, attributes.paragraphStyle).width;
    double x = line.minX();
    switch (attributes.paragraphStyle.alignment) {
        case KVXTextAlignment::Left:
            break;
        case KVXTextAlignment::Right:
            // Example: a line ending at x 200 and text 50 wide start the strike at 150.
            x = line.maxX() - width;
            break;
        case KVXTextAlignment::Center:
            x = line.minX() + (line.width() - width) / 2;
            break;
    }
    // A single line through the middle of the line box.
    const double y = line.minY() + lineHeight / 2;
    KVXBezierPath strike = KVXBezierPath::line({x, y}, {x + width, y});
    strike.setLineWidth(1);
    canvas.stroke(strike, attributes.color);
}

}  // namespace vantrel
