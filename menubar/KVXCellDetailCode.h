#pragma once

// The detail part of a cell's configuration code ("ClassName:detail"): each
// kind keeps one table of its details and the styles they stand for, read
// when a code is parsed and when the cell writes its code back.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel {

struct KVXCellDetailCode {
    std::string_view detail;
    int style;
};

// The style the detail stands for, or none when the table lacks the detail.
constexpr std::optional<int> styleForDetailCode(std::span<const KVXCellDetailCode> codes, std::string_view detail) {
    for (const KVXCellDetailCode& code : codes)
        if (code.detail == detail) return code.style;
    return std::nullopt;
}

// The detail of the style; a style the table lacks writes the first row's
// detail (the kind's default).
constexpr std::string_view detailCodeForStyle(std::span<const KVXCellDetailCode> codes, int style) {
    for (const KVXCellDetailCode& code : codes)
        if (code.style == style) return code.detail;
    return codes.front().detail;
}

// True for a table with at least one row in which no detail and no style
// appears twice, so that every code read writes back unchanged. The cells
// check their tables with it at compile time.
constexpr bool isOneToOne(std::span<const KVXCellDetailCode> codes) {
    if (codes.empty()) return false;
    for (std::size_t i = 0; i < codes.size(); ++i)
        for (std::size_t j = i + 1; j < codes.size(); ++j)
            if (codes[i].detail == codes[j].detail || codes[i].style == codes[j].style) return false;
    return true;
}

}  // namespace vantrel
