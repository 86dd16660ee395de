#pragma once

// Colours as the drawing code names them: a named system colour (resolved by
// the canvas, so that the panel's own palette applies) or an explicit RGBA
// colour, either lightened towards white by a highlight level.

namespace vantrel {

enum class KVXSystemColor {
    Text,
    HighlightedMenuText,
    Label,
    SecondaryLabel,
    TertiaryLabel,
    Grid,
    WindowBackground,
    ControlAccent,
    Green,
    Red,
    Yellow,
};

struct KVXRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const KVXRGBA&, const KVXRGBA&) = default;
};

class KVXColor {
public:
    // The system text colour.
    KVXColor() = default;

    static KVXColor systemColor(KVXSystemColor name) {
        KVXColor c;
        c.name_ = name;
        return c;
    }
    static KVXColor rgba(double red, double green, double blue, double alpha = 1.0) {
        KVXColor c;
        c.isSystem_ = false;
        c.rgba_ = {red, green, blue, alpha};
        return c;
    }

    // The colour mixed with white by `level` (0 = unchanged, 1 = white);
    // levels applied one after the other compound.
    KVXColor highlightWithLevel(double level) const {
        KVXColor c = *this;
        if (level < 0) level = 0;
        if (level > 1) level = 1;
        c.highlightLevel_ = 1.0 - (1.0 - highlightLevel_) * (1.0 - level);
        return c;
    }

    bool isSystemColor() const { return isSystem_; }
    KVXSystemColor systemName() const { return name_; }
    const KVXRGBA& components() const { return rgba_; }
    double highlightLevel() const { return highlightLevel_; }

    // The colour with its highlight level applied, given the components the
    // canvas resolved for it.
    KVXRGBA resolvedWith(const KVXRGBA& base) const {
        const double l = highlightLevel_;
        return {base.red + (1 - base.red) * l, base.green + (1 - base.green) * l, base.blue + (1 - base.blue) * l,
                base.alpha};
    }

    friend bool operator==(const KVXColor&, const KVXColor&) = default;

private:
    bool isSystem_ = true;
    KVXSystemColor name_ = KVXSystemColor::Text;
    KVXRGBA rgba_;
    double highlightLevel_ = 0;
};

}  // namespace vantrel
