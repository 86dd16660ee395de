#pragma once

// An activity light: idle, activity led by the first or the second counter,
// or a sleeping device; always square.

#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXStateMenuBarCell : public KVXMenuBarCell {
public:
    enum DisplayStyle { Monochrome = 0, SignalColors = 1 };
    enum ActivityState { Idle = 0, FirstActive = 1, SecondActive = 2, Sleeping = 3 };

    KVXStateMenuBarCell() = default;
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // "B" monochrome, "T" signal colours; anything else gives none.
    static std::unique_ptr<KVXStateMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    std::string className() const override { return "KVXStateMenuBarCell"; }

    // Always the height.
    double width() const override { return height(); }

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
