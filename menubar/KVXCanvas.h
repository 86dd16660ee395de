#pragma once

// The drawing surface of cells, graphs, menu rows and the strip editor.
//
// Coordinates are points with the origin at the bottom-left corner of the
// surface and y growing upwards, the way the drawing code is written; each
// implementation maps them onto its device (QPainter onto images at any
// device pixel ratio and onto widgets; a recording canvas in tests).

#include <string_view>

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGeometry.h"
#include "menubar/KVXTextMeasurer.h"

namespace vantrel {

class KVXCanvas {
public:
    virtual ~KVXCanvas() = default;

    // Strokes the path with its line width and dash pattern.
    virtual void stroke(const KVXBezierPath& path, const KVXColor& color) = 0;
    // Fills the path (non-zero winding).
    virtual void fill(const KVXBezierPath& path, const KVXColor& color) = 0;

    // Draws the text with its line feeds and tab stops so that the bottom-left
    // corner of its block of lines lies at `origin`.
    virtual void drawString(std::string_view text, KVXPoint origin, const KVXTextAttributes& attributes);
    // Draws the text from the top of the rectangle, each line aligned
    // horizontally inside it by the paragraph style's alignment.
    virtual void drawStringInRect(std::string_view text, const KVXRect& rect, const KVXTextAttributes& attributes);

    // Measures text as this canvas draws it.
    virtual const KVXTextMeasurer& textMeasurer() const = 0;
    KVXSize sizeOfString(std::string_view text, const KVXFont& font, const KVXParagraphStyle& style = {}) const {
        return textMeasurer().sizeOfString(text, font, style);
    }

    virtual void saveGraphicsState() = 0;
    virtual void restoreGraphicsState() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void clipToRect(const KVXRect& rect) = 0;

protected:
    // Draws one run of text (no tabs, no line feeds) whose line box has its
    // bottom-left corner at `lineOrigin` and the given height.
    virtual void drawTextRun(std::string_view text, KVXPoint lineOrigin, double lineHeight, const KVXFont& font,
                             const KVXColor& color) = 0;
};

}  // namespace vantrel
