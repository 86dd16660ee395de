#pragma once

// A history graph in the strip, three times as wide as high (times the
// class-wide width factor).

#include "menubar/KVXBufferedGraphOwner.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXGraphMenuBarCell : public KVXMenuBarCell, public KVXBufferedGraphOwner {
public:
    KVXGraphMenuBarCell() = default;
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // Two characters: "1" or "2" (secondary graph), then "N" or "O" (opposed).
    static std::unique_ptr<KVXGraphMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    std::string className() const override { return "KVXGraphMenuBarCell"; }

    // Height x 3 x the width factor, recomputed on every read.
    double width() const override;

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
