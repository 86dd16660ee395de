/*
 * A gap whose width is fixed at construction to the advance of "M" in the menu-bar font for its
 * height. It draws nothing unless its layout-frame flag is set, and then only a dashed outline in
 * the grid colour, 2 points inside the frame. Any detail reads as its single style, and its code
 * always writes that style's detail.
 */
#include "menubar/KVXSpacerMenuBarCell.h"

#include "menubar/KVXCanvas.h"

namespace vantrel {

static_assert(isOneToOne(KVXSpacerMenuBarCell::kDetailCodes));

KVXSpacerMenuBarCell::KVXSpacerMenuBarCell() {
    setWidth(KVXTextMeasurer::current().advanceOfString("M", KVXFont::menuBarFontOfSize(height() - 8)));
}

std::unique_ptr<KVXMenuBarCell> KVXSpacerMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXSpacerMenuBarCell(*this));
}

std::unique_ptr<KVXSpacerMenuBarCell> KVXSpacerMenuBarCell::initWithDetailStringCode(std::string_view) {
    return std::make_unique<KVXSpacerMenuBarCell>();
}

std::string KVXSpacerMenuBarCell::stringCode() const {
    // Always style 0, the only entry in the table.
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, 0));
}

void KVXSpacerMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    // Unset by default, so a spacer shows only empty space in the strip.
    if (!isShowingLayoutFrame_) return;
    KVXBezierPath path =
        KVXBezierPath::rect(KVXRect(frame.minX() + 2, frame.minY() + 2, frame.width() - 4, frame.height() - 4));
    path.setLineWidth(1);
    path.setLineDash({1, 2});
    canvas.stroke(path, KVXColor::systemColor(KVXSystemColor::Grid));
}

}  // namespace vantrel
