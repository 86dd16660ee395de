#pragma once

// A gap in the strip, as wide as an "M"; the layout editor shows its frame.

#include <array>

#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXSpacerMenuBarCell : public KVXMenuBarCell {
public:
    // The kind has one style: its code writes "N", and any detail reads as it.
    static constexpr std::array<KVXCellDetailCode, 1> kDetailCodes{{{"N", 0}}};

    KVXSpacerMenuBarCell();
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // Any detail is accepted.
    static std::unique_ptr<KVXSpacerMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXSpacerMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    bool isShowingLayoutFrame() const { return isShowingLayoutFrame_; }
    void setIsShowingLayoutFrame(bool showing) { isShowingLayoutFrame_ = showing; }

private:
    KVXSpacerMenuBarCell(const KVXSpacerMenuBarCell&) = default;

    bool isShowingLayoutFrame_ = false;
};

}  // namespace vantrel
