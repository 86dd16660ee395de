#include "menubar/KVXGraphMenuBarCell.h"

namespace vantrel {

namespace {

double& graphFactor() {
    static double factor = 1.0;
    return factor;
}

}  // namespace

double KVXGraphMenuBarCell::widthScalingFactor() { return graphFactor(); }

void KVXGraphMenuBarCell::setWidthScalingFactor(double factor) {
    if (factor >= 0.5 && factor <= 2.0) graphFactor() = factor;
}

std::unique_ptr<KVXMenuBarCell> KVXGraphMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXGraphMenuBarCell(*this));
}

std::unique_ptr<KVXGraphMenuBarCell> KVXGraphMenuBarCell::initWithDetailStringCode(std::string_view detail) {
    if (detail.size() != 2) return nullptr;
    if (detail[0] != '1' && detail[0] != '2') return nullptr;
    if (detail[1] != 'N' && detail[1] != 'O') return nullptr;
    auto cell = std::make_unique<KVXGraphMenuBarCell>();
    cell->setUsesSecondaryGraph(detail[0] == '2');
    cell->setShowsOpposedGraphs(detail[1] == 'O');
    return cell;
}

std::string KVXGraphMenuBarCell::stringCode() const {
    return className() + ":" + (usesSecondaryGraph() ? "2" : "1") + (showsOpposedGraphs() ? "O" : "N");
}

double KVXGraphMenuBarCell::width() const { return height() * 3 * graphFactor(); }

void KVXGraphMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    bufferedGraph_.setFrameColor(textColor());
    bufferedGraph_.setGraphColor(textColor());
    bufferedGraph_.drawInRect(canvas, frame);
}

}  // namespace vantrel
