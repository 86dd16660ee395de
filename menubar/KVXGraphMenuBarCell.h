#pragma once

// A history graph in the strip, three times as wide as high (times the
// class-wide width factor).

#include <array>

#include "menubar/KVXBufferedGraphOwner.h"
#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXGraphMenuBarCell : public KVXMenuBarCell, public KVXBufferedGraphOwner {
public:
    // The graph settings a detail code holds, as bits of its style.
    enum DetailStyle { SecondaryGraph = 1, OpposedGraphs = 2 };
    // Two characters: "1" or "2" (secondary graph), then "N" or "O" (opposed).
    static constexpr std::array<KVXCellDetailCode, 4> kDetailCodes{{
        {"1N", 0},
        {"2N", SecondaryGraph},
        {"1O", OpposedGraphs},
        {"2O", SecondaryGraph | OpposedGraphs},
    }};

    KVXGraphMenuBarCell() = default;
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // A cell with the detail's graph settings; none for a detail not in the table.
    static std::unique_ptr<KVXGraphMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXGraphMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    // Height x 3 x the width factor, recomputed on every read.
    double width() const override;
    CompactRank compactRank() const override { return CompactRank::Picture; }

    void addNewValue(double value) { bufferedGraph_.addNewValue(value); }
    void addNewValueSecondaryValue(double value, double secondaryValue) {
        bufferedGraph_.addNewValueSecondaryValue(value, secondaryValue);
    }
    void fillBufferWithDemoValues() { bufferedGraph_.fillBufferWithDemoValues(); }

    // Class-wide width factor, 0.5 to 2.0; other values are ignored.
    static double widthScalingFactor();
    static void setWidthScalingFactor(double factor);

private:
    KVXGraphMenuBarCell(const KVXGraphMenuBarCell&) = default;
};

}  // namespace vantrel
