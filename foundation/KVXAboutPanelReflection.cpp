#include "foundation/KVXAboutPanelReflection.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

std::vector<KVXReflectionLine> KVXAboutPanelReflection::linePlan(double height) {
    std::vector<KVXReflectionLine> lines;
    if (!std::isfinite(height) || height <= 0) return lines;
    const double step = opacityStep(height);
    // Each line's offset and opacity come from its index, so that no rounding
    // error piles up along a tall reflection.
    const auto count = std::min(kMaximumLines, static_cast<std::size_t>(std::floor(height / kLineSpacing)) + 1);
    lines.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const double k = static_cast<double>(index);
        lines.push_back({k * kLineSpacing, std::min(1.0, kFirstOpacity + k * step)});
    }
    return lines;
}

}  // namespace vantrel
