#pragma once

// A canvas that records what is drawn on it, measuring text with
// FixedTextMeasurer.

#include <string>
#include <vector>

#include "menubar/KVXCanvas.h"
#include "tests/support/FixedTextMeasurer.h"

namespace vantrel::test {

class RecordingCanvas : public KVXCanvas {
public:
    struct Operation {
        enum class Kind { Stroke, Fill, String, Run, Save, Restore, Translate, Clip };
        Kind kind;
        KVXBezierPath path;            // Stroke, Fill
        KVXColor color;                // Stroke, Fill, String, Run
        std::string text;              // String, Run
        KVXPoint point;                // String: block origin; Run: line origin; Translate: offset
        KVXRect rect;                  // Clip
        KVXTextAttributes attributes;  // String (Run: font only)
    };

    void stroke(const KVXBezierPath& path, const KVXColor& color) override;
    void fill(const KVXBezierPath& path, const KVXColor& color) override;
    void drawString(std::string_view text, KVXPoint origin, const KVXTextAttributes& attributes) override;
    const KVXTextMeasurer& textMeasurer() const override { return measurer_; }
    void saveGraphicsState() override;
    void restoreGraphicsState() override;
    void translate(double dx, double dy) override;
    void clipToRect(const KVXRect& rect) override;

    const std::vector<Operation>& operations() const { return operations_; }
    std::vector<Operation> operationsOfKind(Operation::Kind kind) const;
    std::vector<Operation> strokes() const { return operationsOfKind(Operation::Kind::Stroke); }
    std::vector<Operation> fills() const { return operationsOfKind(Operation::Kind::Fill); }
    std::vector<Operation> strings() const { return operationsOfKind(Operation::Kind::String); }
    std::vector<Operation> runs() const { return operationsOfKind(Operation::Kind::Run); }
    void clear() { operations_.clear(); }

protected:
    void drawTextRun(std::string_view text, KVXPoint lineOrigin, double lineHeight, const KVXFont& font,
                     const KVXColor& color) override;

private:
    FixedTextMeasurer measurer_;
    std::vector<Operation> operations_;
};

// Area enclosed by a polygon (shoelace formula, absolute value).
double polygonArea(const std::vector<KVXPoint>& polygon);

}  // namespace vantrel::test
