/*
 * Holds the status-bar thickness in a function-local static, defaulting to 22, which sizes each
 * new cell. Builds configuration codes from the virtual class name, so subclasses get their own
 * prefix. Draws the base cell as a frame with both diagonals, and gives cell images a copy of the
 * cell that draws on demand.
 */
#include "menubar/KVXMenuBarCell.h"

#include "menubar/KVXCanvas.h"

namespace vantrel {

namespace {

double& thickness() {
    static double value = 22.0;
    return value;
}

}  // namespace

void KVXCellImage::draw(KVXCanvas& canvas) const {
    // An image without a cell draws nothing.
    if (cell_) cell_->drawIntoImageRep(canvas, size_);
}

// Cells take the thickness when they are built; changing it later does not resize existing cells.
KVXMenuBarCell::KVXMenuBarCell() : width_(thickness()), height_(thickness()) {}

double KVXMenuBarCell::statusBarThickness() { return thickness(); }

void KVXMenuBarCell::setStatusBarThickness(double value) {
    // Zero and negative values are ignored.
    if (value > 0) thickness() = value;
}

std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXMenuBarCell(*this));
}

std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::initWithDetailStringCode(std::string_view) {
    return std::make_unique<KVXMenuBarCell>();
}

std::string KVXMenuBarCell::stringCode() const { return className(); }

std::string KVXMenuBarCell::stringCodeWithDetail(std::string_view detail) const {
    // className is virtual, so a graph cell writes e.g. "KVXGraphMenuBarCell:2N".
    return className() + ":" + std::string(detail);
}

std::string KVXMenuBarCell::singleLine(std::string_view text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        // A blank only marks that a space is due, and the space is written before the next visible
        // character, and only once the line has text: "  a \n b  " becomes "a b".
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !line.empty()) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

KVXColor KVXMenuBarCell::textColor() const {
    return KVXColor::systemColor(isHighlighted_ ? KVXSystemColor::HighlightedMenuText : KVXSystemColor::Text);
}

void KVXMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const double x = frame.minX(), y = frame.minY(), w = frame.width(), h = frame.height();
    KVXBezierPath path = KVXBezierPath::rect(frame);
    path.moveTo({x, y});
    // The diagonals end one point inside the far edges: in a frame at 0, 0 of 22 by 22 they run to
    // 21.
    path.lineTo({x + w - 1, y + h - 1});
    path.moveTo({x, y + h - 1});
    path.lineTo({x + w - 1, y});
    canvas.stroke(path, textColor());
}

KVXCellImage KVXMenuBarCell::cellImage() const {
    // The image holds a copy, so later changes to this cell do not alter it.
    return KVXCellImage(std::shared_ptr<KVXMenuBarCell>(copy()), {width(), height()});
}

void KVXMenuBarCell::drawIntoImageRep(KVXCanvas& canvas, KVXSize size) {
    drawWithFrame(canvas, KVXRect(0, 0, size.width, size.height));
}

}  // namespace vantrel
