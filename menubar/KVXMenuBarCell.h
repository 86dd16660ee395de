#pragma once

// One drawn element of a status item's strip, and the configuration codes
// ("ClassName:detail") that store strips in the settings.

#include <memory>
#include <string>
#include <string_view>

#include "menubar/KVXColor.h"
#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXCanvas;
class KVXMenuBarCell;

// A picture of a cell of a given size whose content is drawn on demand.
class KVXCellImage {
public:
    KVXCellImage(std::shared_ptr<KVXMenuBarCell> cell, KVXSize size) : cell_(std::move(cell)), size_(size) {}
    KVXSize size() const { return size_; }
    // Draws the picture with its bottom-left corner at the canvas origin.
    void draw(KVXCanvas& canvas) const;

private:
    std::shared_ptr<KVXMenuBarCell> cell_;
    KVXSize size_;
};

class KVXMenuBarCell {
public:
    // A cell of the status bar's thickness, as wide as high.
    KVXMenuBarCell();
    virtual ~KVXMenuBarCell() = default;

    // An independent cell of the same kind with the same fields.
    virtual std::unique_ptr<KVXMenuBarCell> copy() const;
    // A base cell; the detail is ignored.
    static std::unique_ptr<KVXMenuBarCell> initWithDetailStringCode(std::string_view detail);

    // Draws into the rectangle: the base draws a frame with both diagonals.
    virtual void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame);
    // The configuration code: the class name, ":" and the kind's detail
    // (the base gives its class name alone).
    virtual std::string stringCode() const;
    static constexpr std::string_view kClassName = "KVXMenuBarCell";
    virtual std::string className() const { return std::string(kClassName); }

    // The cell's picture at its current size (a copy of the cell draws it).
    KVXCellImage cellImage() const;
    void drawIntoImageRep(KVXCanvas& canvas, KVXSize size);

    virtual double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double height() const { return height_; }
    void setHeight(double height) { height_ = height; }
    double offset() const { return offset_; }
    void setOffset(double offset) { offset_ = offset; }
    bool isHighlighted() const { return isHighlighted_; }
    void setIsHighlighted(bool highlighted) { isHighlighted_ = highlighted; }

    // How well the cell stands for its whole strip in a square (a tray
    // icon), worst to best: the menu-bar view shows the first cell of the
    // best rank there. Pictures (graphs, bars, pies) are drawn into the
    // square; numbers and labels are written there as their compact text.
    enum class CompactRank { None, Symbol, Label, Number, Picture };
    virtual CompactRank compactRank() const { return CompactRank::None; }
    // What the cell shows as plain text (its number or its label, on one
    // line, without padding); empty for pictures, lights and gaps.
    virtual std::string plainText() const { return {}; }
    // The text a number or label shows in a square, short enough to be read
    // there: the plain text unless the kind has a shorter form.
    virtual std::string compactText() const { return plainText(); }

    // A new cell for the code, or none (with a log line for a malformed code,
    // an unknown class or a refused detail; silently for an empty code).
    // Defined next to the table of kinds in KVXMenuBarCellFactory.cpp, so
    // that the base class knows none of its subclasses.
    static std::unique_ptr<KVXMenuBarCell> newMenuBarCellForStringCode(std::string_view code);

    // Thickness of the system status bar: the height of new cells and of the
    // strips the menu-bar view draws. Set by the agent from its status bar.
    static double statusBarThickness();
    static void setStatusBarThickness(double thickness);

protected:
    KVXMenuBarCell(const KVXMenuBarCell&) = default;
    KVXMenuBarCell& operator=(const KVXMenuBarCell&) = default;

    // The text colour, or the highlighted menu text colour while highlighted.
    KVXColor textColor() const;
    // The configuration code of this cell's class with the given detail.
    std::string stringCodeWithDetail(std::string_view detail) const;
    // The text on one line: every run of blanks, tabs and line feeds made
    // one blank, none at either end.
    static std::string singleLine(std::string_view text);

private:
    double width_;
    double height_;
    double offset_ = 0;
    bool isHighlighted_ = false;
};

}  // namespace vantrel
