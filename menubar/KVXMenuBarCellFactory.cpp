// The kinds of cells a configuration code may name, and the reading of codes
// into new cells. Kept apart from the base class so that only this file
// knows every kind.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "foundation/KVXLog.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {

// Pairs the class name written before a code's colon with the function that builds that kind of
// cell from the text after the colon.
struct CellKind {
    std::string_view className;
    std::unique_ptr<KVXMenuBarCell> (*fromDetail)(std::string_view detail);
};

// Adapts each kind's initWithDetailStringCode, which returns a pointer to the derived class, to
// one common signature so every kind fits the same function-pointer type.
template <typename Cell>
std::unique_ptr<KVXMenuBarCell> cellFromDetail(std::string_view detail) {
    return Cell::initWithDetailStringCode(detail);
}

// A kind is found under the name its cells write into their codes.
template <typename Cell>
constexpr CellKind kind() {
    return {Cell::kClassName, &cellFromDetail<Cell>};
}

// Searched from the front; names must match a kClassName exactly, so a code naming any other class
// yields no cell.
constexpr std::array kCellKinds = {
    kind<KVXTextMenuBarCell>(),  kind<KVXNumericMenuBarCell>(),     kind<KVXStateMenuBarCell>(),
    kind<KVXGraphMenuBarCell>(), kind<KVXTemperatureMenuBarCell>(), kind<KVXSpacerMenuBarCell>(),
};

}  // namespace

// A code is "ClassName:detail" with exactly one colon: "KVXNumericMenuBarCell:B" splits into the
// numeric class name and "B" and gives a bar-style numeric cell. An empty code returns null
// silently. A malformed code, an unknown class or a detail the kind rejects each returns null
// after logging the offending text.
std::unique_ptr<KVXMenuBarCell> KVXMenuBarCell::newMenuBarCellForStringCode(std::string_view code) {
    if (code.empty()) return nullptr;
    const auto colon = code.find(':');
    // A second colon anywhere, as in "A:B:C", is rejected rather than kept as part of the detail.
    if (colon == std::string_view::npos || std::count(code.begin(), code.end(), ':') != 1) {
        KVXLog::writeLimited(
            "KVXMenuBarCell: found invalid code",
            fmt::format("KVXMenuBarCell: found invalid code '{}' to create menu-bar cell.\n", KVXLog::excerpt(code)));
        return nullptr;
    }
    const std::string_view className = code.substr(0, colon);
    // The detail may be empty, as in "KVXSpacerMenuBarCell:"; whether that builds a cell is
    // decided by the kind.
    const std::string_view detail = code.substr(colon + 1);
    const auto kind = std::find_if(kCellKinds.begin(), kCellKinds.end(),
                                   [className](const CellKind& k) { return k.className == className; });
    if (kind == kCellKinds.end()) {
        KVXLog::writeLimited("KVXMenuBarCell: application does not implement menu-bar cells of class",
                             fmt::format("KVXMenuBarCell: application does not implement menu-bar cells of class "
                                         "'{}'.\n",
                                         KVXLog::excerpt(className)));
        return nullptr;
    }
    auto cell = kind->fromDetail(detail);
    if (!cell) {
        KVXLog::writeLimited(
            "KVXMenuBarCell: invalid detail parameters",
            fmt::format("KVXMenuBarCell: invalid detail parameters '{}' to create menu-bar cell of class '{}'.\n",
                        KVXLog::excerpt(detail), className));
        return nullptr;
    }
    return cell;
}

}  // namespace vantrel
