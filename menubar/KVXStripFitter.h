#pragma once

// Fits the strips into the room a panel host has for them. When the strips
// at their configured widths are longer than the panel's room, they give way
// in a fixed order, each step only when the one before is not enough:
// 1. every label takes its compact form;
// 2. every history graph gets narrower, all by the same factor, down to
//    kMinimumGraphScale of its width;
// 3. the last strips are folded into one overflow strip (whose menu lists
//    them), as few as possible; the strips kept get the widest form that
//    fits beside the overflow strip.
// In a vertical panel a strip wider than the panel's thickness is scaled
// down to it (aspect kept), so narrowing a strip makes it taller there:
// only folding helps, and strips keep their configured form.
// All lengths are in pixels.

#include <cstddef>
#include <string>
#include <vector>

namespace vantrel {

// The form a strip is drawn in.
struct KVXStripForm {
    bool compactLabels = false;
    // The history graphs' width as a share of their configured width.
    double graphScale = 1;
    friend bool operator==(const KVXStripForm&, const KVXStripForm&) = default;
};

// The room a host reports: the length along the panel for all strips and the
// panel's thickness. A length of 0 is no limit.
struct KVXPanelSpace {
    double length = 0;
    double thickness = 0;
    bool vertical = false;
    friend bool operator==(const KVXPanelSpace&, const KVXPanelSpace&) = default;
};

// One strip's size in pixels: its width as configured, with compact labels,
// how much of the compact width its graphs take, and its height.
struct KVXStripMeasure {
    double full = 0;
    double compact = 0;
    double graphs = 0;
    double height = 0;
};

struct KVXStripFit {
    KVXStripForm form;
    // The first `shown` strips are shown; the others are folded into the
    // overflow strip, which is shown when there are any.
    std::size_t shown = 0;
    // What the shown strips (and the overflow strip) take along the panel.
    double length = 0;
    friend bool operator==(const KVXStripFit&, const KVXStripFit&) = default;
};

class KVXStripFitter {
public:
    static constexpr double kMinimumGraphScale = 0.5;

    // The fit of `strips` in `space`, `gap` pixels between neighbours, with
    // `overflow` the overflow strip's size. When not even the overflow strip
    // fits, no strip is shown and it alone is (the host hides what does not
    // fit).
    static KVXStripFit fit(const std::vector<KVXStripMeasure>& strips, const KVXPanelSpace& space,
                           const KVXStripMeasure& overflow, double gap = 0);

    // A strip's extent along the panel in a form.
    static double extent(const KVXStripMeasure& strip, const KVXStripForm& form, const KVXPanelSpace& space);

    // The fit in words for the log, naming the folded strips by `titles`
    // (in strip order): "labels compact, graphs at 60 %, 2 folded (Disk,
    // Network)"; "as configured" when nothing gave way.
    static std::string describe(const KVXStripFit& fit, const std::vector<std::string>& titles);
};

}  // namespace vantrel
