#pragma once

// An activity light: idle, activity led by the first or the second counter,
// or a sleeping device; always square.

#include <array>

#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXStateMenuBarCell : public KVXMenuBarCell {
public:
    enum DisplayStyle { Monochrome = 0, SignalColors = 1 };
    enum ActivityState { Idle = 0, FirstActive = 1, SecondActive = 2, Sleeping = 3 };
    // The detail of each display style in the configuration code; monochrome
    // first, as the style an unknown one writes.
    static constexpr std::array<KVXCellDetailCode, 2> kDetailCodes{{
        {"B", Monochrome},
        {"T", SignalColors},
    }};

    KVXStateMenuBarCell() = default;
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // A cell of the detail's display style; none for a detail not in the table.
    static std::unique_ptr<KVXStateMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXStateMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    // Always the height.
    double width() const override { return height(); }
    CompactRank compactRank() const override { return CompactRank::Symbol; }

    int activityState() const { return activityState_; }
    void setActivityState(int state) { activityState_ = state; }
    int displayStyle() const { return displayStyle_; }
    void setDisplayStyle(int style) { displayStyle_ = style; }
    bool usesUpDownStyle() const { return usesUpDownStyle_; }
    void setUsesUpDownStyle(bool uses) { usesUpDownStyle_ = uses; }

private:
    KVXStateMenuBarCell(const KVXStateMenuBarCell&) = default;

    int activityState_ = Idle;
    int displayStyle_ = Monochrome;
    bool usesUpDownStyle_ = false;
};

}  // namespace vantrel
