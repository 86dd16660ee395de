#pragma once

// Fonts and paragraph styles as the drawing code asks for them; the canvas
// and the text measurer map them onto real fonts.

#include <vector>

#include "menubar/KVXColor.h"

namespace vantrel {

struct KVXFont {
    enum class Kind { MenuBar, System, BoldSystem };
    Kind kind = Kind::MenuBar;
    double pointSize = 12;

    static KVXFont menuBarFontOfSize(double size) { return {Kind::MenuBar, size}; }
    static KVXFont systemFontOfSize(double size) { return {Kind::System, size}; }
    static KVXFont boldSystemFontOfSize(double size) { return {Kind::BoldSystem, size}; }
    friend bool operator==(const KVXFont&, const KVXFont&) = default;
};

enum class KVXTextAlignment { Left, Right, Center };

struct KVXTabStop {
    KVXTextAlignment alignment = KVXTextAlignment::Left;  // Left or Right
    double location = 0;
    friend bool operator==(const KVXTabStop&, const KVXTabStop&) = default;
};

struct KVXParagraphStyle {
    // Horizontal alignment of each line inside a rectangle (drawStringInRect).
    KVXTextAlignment alignment = KVXTextAlignment::Left;
    // Tab stops in ascending location; a tab moves to the first stop beyond
    // the text before it.
    std::vector<KVXTabStop> tabStops;
    friend bool operator==(const KVXParagraphStyle&, const KVXParagraphStyle&) = default;
};

struct KVXTextAttributes {
    KVXFont font;
    KVXColor color;
    KVXParagraphStyle paragraphStyle;
};

}  // namespace vantrel
