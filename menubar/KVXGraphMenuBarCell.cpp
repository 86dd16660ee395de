/*
 * Draws a history graph through the buffered graph it owns, recoloured with the cell's text colour
 * on every draw. Its width comes from its height and a process-wide factor held in a
 * function-local static. Detail codes are read into two style bits and written back from them
 * through the same table.
 */
#include "menubar/KVXGraphMenuBarCell.h"

namespace vantrel {

// Fails the build unless the table is one-to-one, so each detail that is read writes back
// unchanged.
static_assert(isOneToOne(KVXGraphMenuBarCell::kDetailCodes));

namespace {

double& graphFactor() {
    static double factor = 1.0;
    return factor;
}

}  // namespace

double KVXGraphMenuBarCell::widthScalingFactor() { return graphFactor(); }

void KVXGraphMenuBarCell::setWidthScalingFactor(double factor) {
    // Out-of-range values leave the factor as it was: 3.0 is dropped, and so is NaN, which fails
    // both comparisons.
    if (factor >= 0.5 && factor <= 2.0) graphFactor() = factor;
}

std::unique_ptr<KVXMenuBarCell> KVXGraphMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXGraphMenuBarCell(*this));
}

std::unique_ptr<KVXGraphMenuBarCell> KVXGraphMenuBarCell::initWithDetailStringCode(std::string_view detail) {
    const std::optional<int> style = styleForDetailCode(kDetailCodes, detail);
    if (!style) return nullptr;
    auto cell = std::make_unique<KVXGraphMenuBarCell>();
    cell->setUsesSecondaryGraph((*style & SecondaryGraph) != 0);
    cell->setShowsOpposedGraphs((*style & OpposedGraphs) != 0);
    return cell;
}

std::string KVXGraphMenuBarCell::stringCode() const {
    // A secondary graph without opposed graphs gives style 1, which the table writes as "2N".
    const int style = (usesSecondaryGraph() ? SecondaryGraph : 0) | (showsOpposedGraphs() ? OpposedGraphs : 0);
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, style));
}

// With height 22 and factor 1.5 the width is 99; a new factor takes effect at once on every cell.
double KVXGraphMenuBarCell::width() const { return height() * 3 * graphFactor(); }

void KVXGraphMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    // The colours are set before each draw, so a change of highlight shows on the next draw.
    bufferedGraph_.setFrameColor(textColor());
    bufferedGraph_.setGraphColor(textColor());
    bufferedGraph_.drawInRect(canvas, frame);
}

}  // namespace vantrel
