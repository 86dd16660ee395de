/*
 * A text cell whose width every setter recomputes through the installed text measurer, from its
 * style, font, text and tab stops, unless a fixed width overrides it. The style picks the font and
 * how drawWithFrame places the text. setFixedWidthBasedOnMaximumString and the tab-stop setter
 * measure with the current font, so their results depend on the style and height at the time of
 * the call.
 */
#include "menubar/KVXTextMenuBarCell.h"

#include <fmt/format.h>

#include <stdexcept>

#include "foundation/KVXUTF8.h"
#include "menubar/KVXCanvas.h"

namespace vantrel {

static_assert(isOneToOne(KVXTextMenuBarCell::kDetailCodes));

// Gives even an empty cell a width before any text is set.
KVXTextMenuBarCell::KVXTextMenuBarCell() { recomputeWidth(); }

std::unique_ptr<KVXMenuBarCell> KVXTextMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXTextMenuBarCell(*this));
}

// A detail not in kDetailCodes yields null rather than a cell with a default style.
std::unique_ptr<KVXTextMenuBarCell> KVXTextMenuBarCell::initWithDetailStringCode(std::string_view detail) {
    const std::optional<int> style = styleForDetailCode(kDetailCodes, detail);
    if (!style) return nullptr;
    auto cell = std::make_unique<KVXTextMenuBarCell>();
    cell->setTextStyle(*style);
    return cell;
}

std::string KVXTextMenuBarCell::stringCode() const {
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, textStyle_));
}

void KVXTextMenuBarCell::setStringValue(std::string value) {
    stringValue_ = std::move(value);
    recomputeWidth();
}

void KVXTextMenuBarCell::setSecondaryStringValue(std::string value) {
    secondaryStringValue_ = std::move(value);
    recomputeWidth();
}

void KVXTextMenuBarCell::setTextStyle(int style) {
    textStyle_ = style;
    recomputeWidth();
}

void KVXTextMenuBarCell::setFixedWidth(double width) {
    fixedWidth_ = width;
    recomputeWidth();
}

void KVXTextMenuBarCell::setOutputStyle(KVXParagraphStyle style) {
    outputStyle_ = std::move(style);
    recomputeWidth();
}

std::string KVXTextMenuBarCell::plainText() const {
    if (textStyle_ != TwoLines) return singleLine(stringValue_);
    // Two lines read as one, joined by a blank.
    return singleLine(stringValue_ + " " + secondaryStringValue_);
}

KVXFont KVXTextMenuBarCell::font() const {
    const double h = height();
    switch (textStyle_) {
        case TwoLines:
            return KVXFont::boldSystemFontOfSize((h - 8) * 0.5 + 1);
        case Vertical:
            return KVXFont::boldSystemFontOfSize((h - 2) / 3);
        default:
            return KVXFont::menuBarFontOfSize(h - 8);
    }
}

void KVXTextMenuBarCell::recomputeWidth() {
    // A nonzero fixed width wins over any text, style or tab stops.
    if (fixedWidth_ != 0) {
        setWidth(fixedWidth_);
        return;
    }
    const KVXTextMeasurer& measurer = KVXTextMeasurer::current();
    const KVXFont f = font();
    switch (textStyle_) {
        case TwoLines:
            // Adds 4 to the wider line; drawWithFrame starts the text 2 points in.
            setWidth(std::max(measurer.sizeOfString(stringValue_, f, outputStyle_).width,
                              measurer.sizeOfString(secondaryStringValue_, f, outputStyle_).width) +
                     4);
            break;
        case Vertical:
            // Vertical letters are stacked, so the width is that of one "W", whatever the text.
            setWidth(measurer.sizeOfString("W", f, outputStyle_).width + 4);
            break;
        default:
            setWidth(measurer.sizeOfString(stringValue_, f, outputStyle_).width + 4);
            break;
    }
}

void KVXTextMenuBarCell::setFixedWidthBasedOnMaximumString(std::string_view text) {
    // An empty text leaves any earlier fixed width in place.
    if (text.empty()) return;
    const std::string_view measured = textStyle_ == Vertical ? std::string_view("W") : text;
    // The width is fixed at the current font, so later changes of style or height no longer widen
    // or narrow the cell.
    setFixedWidth(KVXTextMeasurer::current().sizeOfString(measured, font(), outputStyle_).width + 4);
}

void KVXTextMenuBarCell::setTabStopsForLabelMaximumStringNumberMaximumString(std::string_view labelPattern,
                                                                             std::string_view numberPattern) {
    // Throws before touching the style, so a failed call changes nothing.
    if (labelPattern.empty()) throw std::logic_error("label pattern must not be empty");
    if (numberPattern.empty()) throw std::logic_error("number pattern must not be empty");
    const KVXTextMeasurer& measurer = KVXTextMeasurer::current();
    const KVXFont f = font();
    const double l = measurer.advanceOfString(labelPattern, f);
    const double n = measurer.advanceOfString(numberPattern, f);
    const double b = measurer.advanceOfString(" ", f);
    // Copies the current style, so fields other than the tab stops are kept.
    KVXParagraphStyle style = outputStyle_;
    // Example: L 30, N 20 and B 6 give stops right at 30, right at 50 and left at 53. In
    // "\tlabel\t42\t%" the label ends at 30, the number ends at 50 and the unit starts at 53.
    style.tabStops = {
        {KVXTextAlignment::Right, l}, {KVXTextAlignment::Right, l + n}, {KVXTextAlignment::Left, l + n + b / 2}};
    setOutputStyle(std::move(style));
}

void KVXTextMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const double x = frame.minX(), y = frame.minY();
    const KVXTextAttributes attributes{font(), textColor(), outputStyle_};
    switch (textStyle_) {
        case TwoLines:
            canvas.drawString(fmt::format("{}\n{}", stringValue_, secondaryStringValue_), {x + 2, y + 1}, attributes);
            break;
        case Vertical: {
            const auto letters = splitIntoCharacters(stringValue_);
            // There are always three slots: missing letters become blanks, and letters past the
            // third are not drawn.
            for (std::size_t i = 0; i < 3; ++i) {
                const std::string letter = i < letters.size() ? letters[i] : std::string(" ");
                // With y pointing upwards, the first letter sits highest and each next one 0.9 of
                // the point size lower.
                canvas.drawString(letter, {x + 2, y + 1 + static_cast<double>(2 - i) * 0.9 * attributes.font.pointSize},
                                  attributes);
            }
            break;
        }
        default:
            canvas.drawString(stringValue_, {x + 2, y + 3}, attributes);
            break;
    }
}

}  // namespace vantrel
