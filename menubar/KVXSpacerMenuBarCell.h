#pragma once

// A gap in the strip, as wide as an "M"; the layout editor shows its frame.

#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXSpacerMenuBarCell : public KVXMenuBarCell {
public:
    KVXSpacerMenuBarCell();
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // Any detail is accepted.
    static std::unique_ptr<KVXSpacerMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override { return className() + ":N"; }
    std::string className() const override { return "KVXSpacerMenuBarCell"; }

    bool isShowingLayoutFrame() const { return isShowingLayoutFrame_; }
    void setIsShowingLayoutFrame(bool showing) { isShowingLayoutFrame_ = showing; }

private:
    KVXSpacerMenuBarCell(const KVXSpacerMenuBarCell&) = default;

    bool isShowingLayoutFrame_ = false;
};

}  // namespace vantrel
