#pragma once

// Deterministic font metrics for tests: every character is half the point
// size wide, except "W" and "M" (0.9) and the blank (0.25); bold fonts are
// 10 % wider. Lines are 1.25 times the point size apart.

#include <memory>

#include "menubar/KVXTextMeasurer.h"

namespace vantrel::test {

class FixedTextMeasurer : public KVXTextMeasurer {
public:
    double advanceOfString(std::string_view text, const KVXFont& font) const override;
    double lineHeight(const KVXFont& font) const override { return font.pointSize * 1.25; }
    double ascent(const KVXFont& font) const override { return font.pointSize; }
};

// Installs a FixedTextMeasurer for its lifetime.
class FixedTextMeasurerScope {
public:
    FixedTextMeasurerScope();
    ~FixedTextMeasurerScope();
    FixedTextMeasurerScope(const FixedTextMeasurerScope&) = delete;
    FixedTextMeasurerScope& operator=(const FixedTextMeasurerScope&) = delete;

private:
    std::shared_ptr<const KVXTextMeasurer> previous_;
};

}  // namespace vantrel::test
