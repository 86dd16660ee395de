#pragma once

// Moving a set of table rows to a drop row, as the tables of the
// configuration window do it: each taken row leaves a placeholder, so the drop
// row keeps its meaning while the taken rows go in (in their previous relative
// order); then the placeholders go.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace vantrel {

// The rows after the move; none when `indexes` is empty or names a row past
// the end, or `row` lies past the end (nothing moves then).
template <typename Row>
std::optional<std::vector<Row>> rowsMovedToRow(const std::vector<Row>& rows, const std::vector<std::size_t>& indexes,
                                               std::size_t row) {
    const std::size_t count = rows.size();
    if (indexes.empty() || row > count) return std::nullopt;
    std::vector<std::size_t> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.back() >= count) return std::nullopt;

    std::vector<std::optional<Row>> slots(rows.begin(), rows.end());
    std::vector<std::optional<Row>> taken;
    taken.reserve(sorted.size());
    for (std::size_t index : sorted) {
        taken.push_back(std::move(slots[index]));
        slots[index].reset();
    }
    slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(row), taken.begin(), taken.end());
    std::vector<Row> moved;
    moved.reserve(count);
    for (auto& slot : slots)
        if (slot) moved.push_back(std::move(*slot));
    return moved;
}

}  // namespace vantrel
