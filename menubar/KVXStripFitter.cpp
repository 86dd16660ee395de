/*
 * Decides how many strips a panel shows and in which form. fit first tries every strip, then folds
 * strips from the end one at a time; for each count it asks formThatFits for the widest form that
 * fits in the room left. formThatFits sums lengths through totalExtent, and extent turns a strip's
 * measure and form into its length along the panel, scaling it down in vertical panels. describe
 * turns the resulting fit into text for the log.
 */
#include "menubar/KVXStripFitter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrel {

namespace {

// A strip drawn at a fractional width takes the next whole pixel.
constexpr double kRoundingPixels = 1;

// Sums the extents of the first `count` strips plus one gap between each pair of neighbours. No
// strips give 0, which also keeps `count - 1` from wrapping. Example: three strips of 40 with gap
// 4 take 128.
double totalExtent(const std::vector<KVXStripMeasure>& strips, std::size_t count, const KVXStripForm& form,
                   const KVXPanelSpace& space, double gap) {
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) total += KVXStripFitter::extent(strips[i], form, space);
    return count > 0 ? total + gap * double(count - 1) : 0;
}

// The widest form in which the first `count` strips fit into `room`.
std::optional<KVXStripForm> formThatFits(const std::vector<KVXStripMeasure>& strips, std::size_t count, double room,
                                         const KVXPanelSpace& space, double gap) {
    // Negative room comes from fit when the overflow strip alone is longer than the panel, so
    // nothing fits then.
    if (room < 0) return std::nullopt;
    if (totalExtent(strips, count, {}, space, gap) <= room) return KVXStripForm{};
    // Narrower strips are scaled less in a vertical panel: no longer there.
    if (space.vertical) return std::nullopt;
    const KVXStripForm compact{true, 1};
    const double compactTotal = totalExtent(strips, count, compact, space, gap);
    if (compactTotal <= room) return compact;
    // Graphs shrink only after compact labels alone fall short, so the sum of the graph widths
    // limits how much shrinking can save. With no graphs, shrinking cannot help.
    double graphs = 0;
    for (std::size_t i = 0; i < count; ++i) graphs += strips[i].graphs;
    if (!(graphs > 0)) return std::nullopt;
    // One scale is applied to all graphs. It covers the excess, keeps one pixel per strip spare
    // for rounding and is floored to a whole percent. Example: compact total 300, room 270, three
    // strips, graphs 110: the excess is 33 and the scale is 0.70, so the strips lose 33 and take
    // 267.
    const double excess = compactTotal - room + kRoundingPixels * double(count);
    const double scale = std::floor((1 - excess / graphs) * 100) / 100;
    if (scale < KVXStripFitter::kMinimumGraphScale) return std::nullopt;
    return KVXStripForm{true, std::min(scale, 1.0)};
}

}  // namespace

// The width shrinks by the graphs' lost share and never goes below 0. In a vertical panel a strip
// wider than the thickness is scaled to it, so its extent is its height times thickness / width.
// Example: height 20, width 60 and thickness 30 give 10.
double KVXStripFitter::extent(const KVXStripMeasure& strip, const KVXStripForm& form, const KVXPanelSpace& space) {
    const double width =
        std::max(0.0, (form.compactLabels ? strip.compact : strip.full) - strip.graphs * (1 - form.graphScale));
    if (!space.vertical) return width;
    if (space.thickness > 0 && width > space.thickness) return strip.height * space.thickness / width;
    return strip.height;
}

KVXStripFit KVXStripFitter::fit(const std::vector<KVXStripMeasure>& strips, const KVXPanelSpace& space,
                                const KVXStripMeasure& overflow, double gap) {
    const std::size_t count = strips.size();
    // The length of a fit is the shown strips plus, when any are folded, the overflow strip in its
    // configured form and a gap if a strip stands beside it.
    auto fitOf = [&](const KVXStripForm& form, std::size_t shown) {
        double length = totalExtent(strips, shown, form, space, gap);
        if (shown < count) length += extent(overflow, {}, space) + (shown > 0 ? gap : 0);
        return KVXStripFit{form, shown, length};
    };
    // A length of 0 (or not a number) means no limit, so every strip is shown as configured.
    if (!(space.length > 0)) return fitOf({}, count);
    if (auto form = formThatFits(strips, count, space.length, space, gap)) return fitOf(*form, count);
    const double overflowExtent = extent(overflow, {}, space);
    // Counts down from count - 1, so the first count that fits folds as few strips as possible.
    // The room for the overflow strip and its gap is taken off first.
    for (std::size_t shown = count; shown-- > 0;) {
        const double room = space.length - overflowExtent - (shown > 0 ? gap : 0);
        if (auto form = formThatFits(strips, shown, room, space, gap)) return fitOf(*form, shown);
    }
    // Reached only when even the overflow strip alone does not fit; it is then shown by itself.
    return fitOf({}, 0);
}

std::string KVXStripFitter::describe(const KVXStripFit& fit, const std::vector<std::string>& titles) {
    std::vector<std::string> parts;
    if (fit.form.compactLabels) parts.emplace_back("labels compact");
    // Example: a scale of 0.7 reads "graphs at 70 %".
    if (fit.form.graphScale < 1) parts.push_back(fmt::format("graphs at {} %", std::lround(fit.form.graphScale * 100)));
    if (fit.shown < titles.size()) {
        std::string folded;
        // The folded strips are those from index `shown` on, named in strip order.
        for (std::size_t i = fit.shown; i < titles.size(); ++i) folded += (folded.empty() ? "" : ", ") + titles[i];
        parts.push_back(fmt::format("{} folded into the overflow strip ({})", titles.size() - fit.shown, folded));
    }
    if (parts.empty()) return "as configured";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace vantrel
