/*
 * Gives each string a width built from fixed per-character advances scaled by the font, together
 * with a scope that installs this measurer and later restores the previous one.
 */
#include "tests/support/FixedTextMeasurer.h"

#include "foundation/KVXUTF8.h"

namespace vantrel::test {

double FixedTextMeasurer::advanceOfString(std::string_view text, const KVXFont& font) const {
    double width = 0;
    for (const std::string& c : splitIntoCharacters(text)) {
        if (c == "W" || c == "M")
            width += 0.9;
        else if (c == " ")
            width += 0.25;
        else
            width += 0.5;
    }
    // Example: "Wa b" at 10 points is (0.9+0.5+0.25+0.5)×10 = 21.5, or 23.65 in the bold system
    // font.
    width *= font.pointSize;
    if (font.kind == KVXFont::Kind::BoldSystem) width *= 1.1;
    return width;
}

FixedTextMeasurerScope::FixedTextMeasurerScope()
    : previous_(KVXTextMeasurer::install(std::make_shared<FixedTextMeasurer>())) {}

FixedTextMeasurerScope::~FixedTextMeasurerScope() { KVXTextMeasurer::install(previous_); }

}  // namespace vantrel::test
