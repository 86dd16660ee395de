/*
 * Lays text out with layOutText into lines of runs and hands each non-empty run to the subclass's
 * drawTextRun, one line box per line. drawString stacks the lines upward so that the last line's
 * box sits on origin.y. drawStringInRect stacks them downward from the rectangle's top edge and
 * shifts each line by the paragraph alignment. Both take the line height from the same measurer
 * that did the layout.
 */
#include "menubar/KVXCanvas.h"

namespace vantrel {

void KVXCanvas::drawString(std::string_view text, KVXPoint origin, const KVXTextAttributes& attributes) {
    const KVXTextMeasurer& measurer = textMeasurer();
    const auto lines = layOutText(text, attributes.font, attributes.paragraphStyle, measurer);
    const double lineHeight = measurer.lineHeight(attributes.font);
    const double count = static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double bottom = origin.y + (count - 1 - static_cast<double>(i)) * lineHeight;
        for (const KVXTextRun& run : lines[i].runs) {
            // Empty runs are skipped, so drawTextRun never receives empty text.
            if (run.text.empty()) continue;
            drawTextRun(run.text, {origin.x + run.x, bottom}, lineHeight, attributes.font, attributes.color);
        }
    }
}

void KVXCanvas::drawStringInRect(std::string_view text, const KVXRect& rect, const KVXTextAttributes& attributes) {
    const KVXTextMeasurer& measurer = textMeasurer();
    const auto lines = layOutText(text, attributes.font, attributes.paragraphStyle, measurer);
    const double lineHeight = measurer.lineHeight(attributes.font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double bottom = rect.maxY() - static_cast<double>(i + 1) * lineHeight;
        double x = rect.minX();
        switch (attributes.paragraphStyle.alignment) {
            case KVXTextAlignment::Left:
                break;
            case KVXTextAlignment::Right:
                x = rect.maxX() - lines[i].width;
                break;
            case KVXTextAlignment::Center:
                // Run x offsets are relative to the line start, so only the start moves: a 40-wide
                // line in a 100-wide rectangle starts at minX + 30.
                x = rect.minX() + (rect.width() - lines[i].width) / 2;
                break;
        }
        for (const KVXTextRun& run : lines[i].runs) {
            if (run.text.empty()) continue;
            drawTextRun(run.text, {x + run.x, bottom}, lineHeight, attributes.font, attributes.color);
        }
    }
}

}  // namespace vantrel
