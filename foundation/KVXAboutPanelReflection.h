#pragma once

// The reflection under the about panel's icon: the icon drawn mirrored, then
// covered by horizontal lines in the text background colour, each a little
// more opaque than the one before, so that the icon seems to stand on a
// surface and fade out below it. This class gives the lines; a view paints
// them.

#include <cstddef>
#include <vector>

namespace vantrel {

struct KVXReflectionLine {
    // Distance of the line's centre from the edge next to the icon, in points.
    double offset = 0;
    double opacity = 0;
};

class KVXAboutPanelReflection {
public:
    static constexpr double kLineWidth = 2.0;
    static constexpr double kLineSpacing = 0.5;
    static constexpr double kFirstOpacity = 0.2;
    // Lines a plan holds at most, whatever height it is asked for.
    static constexpr std::size_t kMaximumLines = 8192;

    // The lines for a reflection `height` points high, from the edge next to
    // the icon outward, one every kLineSpacing points up to and including the
    // far edge. The first has kFirstOpacity; each further one is more opaque
    // by 1 / (1.2 x height), up to 1. A height that is not a positive finite
    // number gives no lines.
    static std::vector<KVXReflectionLine> linePlan(double height);

    // The opacity increase from one line to the next.
    static double opacityStep(double height) { return 1.0 / (1.2 * height); }
};

}  // namespace vantrel
