#include "menubar/KVXMenuBarCell.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>

#include "foundation/KVXLog.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {

double& thickness() {
    static double value = 22.0;
    return value;
}

using Factory = std::function<std::unique_ptr<KVXMenuBarCell>(std::string_view)>;

const std::map<std::string, Factory, std::less<>>& registry() {
    static const std::map<std::string, Factory, std::less<>> kinds = {
        {"KVXTextMenuBarCell", [](std::string_view d) { return KVXTextMenuBarCell::initWithDetailStringCode(d); }},
        {"KVXNumericMenuBarCell",
         [](std::string_view d) { return KVXNumericMenuBarCell::initWithDetailStringCode(d); }},
        {"KVXStateMenuBarCell", [](std::string_view d) { return KVXStateMenuBarCell::initWithDetailStringCode(d); }},
        {"KVXGraphMenuBarCell", [](std::string_view d) { return KVXGraphMenuBarCell::initWithDetailStringCode(d); }},
        {"KVXTemperatureMenuBarCell",
         [](std::string_view d) { return KVXTemperatureMenuBarCell::initWithDetailStringCode(d); }},
        {"KVXSpacerMenuBarCell", [](std::string_view d) { return KVXSpacerMenuBarCell::initWithDetailStringCode(d); }},
    };
    return kinds;
}

}  // namespace

void KVXCellImage::draw(KVXCanvas& canvas) const {
    if (cell_) cell_->drawIntoImageRep(canvas, size_);
}

KVXMenuBarCell::KVXMenuBarCell() : width_(thickness()), height_(thickness()) {}

double KVXMenuBarCell::statusBarThickness() { return thickness(); }

void KVXMenuBarCell::setStatusBarThickness(double value) {
    if (value > 0) thickness() = value;
}

std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXMenuBarCell(*this));
}

std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::initWithDetailStringCode(std::string_view) {
    return std::make_unique<KVXMenuBarCell>();
}

std::string KVXMenuBarCell::stringCode() const { return className(); }

KVXColor KVXMenuBarCell::textColor() const {
    return KVXColor::systemColor(isHighlighted_ ? KVXSystemColor::HighlightedMenuText : KVXSystemColor::Text);
}

void KVXMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const double x = frame.minX(), y = frame.minY(), w = frame.width(), h = frame.height();
    KVXBezierPath path = KVXBezierPath::rect(frame);
    path.moveTo({x, y});
    path.lineTo({x + w - 1, y + h - 1});
    path.moveTo({x, y + h - 1});
    path.lineTo({x + w - 1, y});
    canvas.stroke(path, textColor());
}

KVXCellImage KVXMenuBarCell::cellImage() const {
    return KVXCellImage(std::shared_ptr<KVXMenuBarCell>(copy()), {width(), height()});
}

void KVXMenuBarCell::drawIntoImageRep(KVXCanvas& canvas, KVXSize size) {
    drawWithFrame(canvas, KVXRect(0, 0, size.width, size.height));
}

std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::newMenuBarCellForStringCode(std::string_view code) {
    if (code.empty()) return nullptr;
    const auto colon = code.find(':');
    if (colon == std::string_view::npos || std::count(code.begin(), code.end(), ':') != 1) {
        KVXLog::write(fmt::format("KVXMenuBarCell: found invalid code '{}' to create menu-bar cell.\n", code));
        return nullptr;
    }
    const std::string_view className = code.substr(0, colon);
    const std::string_view detail = code.substr(colon + 1);
    const auto& kinds = registry();
    const auto kind = kinds.find(className);
    if (kind == kinds.end()) {
        KVXLog::write(
            fmt::format("KVXMenuBarCell: application does not implement menu-bar cells of class '{}'.\n", className));
        return nullptr;
    }
    auto cell = kind->second(detail);
    if (!cell) {
        KVXLog::write(
            fmt::format("KVXMenuBarCell: invalid detail parameters '{}' to create menu-bar cell of class '{}'.\n",
                        detail, className));
        return nullptr;
    }
    return cell;
}

}  // namespace vantrel
