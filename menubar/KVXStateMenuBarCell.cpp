/*
 * Draws an activity light into a square frame from three settings: the activity state, the display
 * style and the up/down flag. Sleeping comes before both styles and always draws a standby mark in
 * the text colour. Otherwise monochrome draws in the text colour, while signal colours use green
 * for the first active state and red for the second. Only the display style is written into the
 * code.
 */
#include "menubar/KVXStateMenuBarCell.h"

#include "menubar/KVXCanvas.h"

namespace vantrel {

static_assert(isOneToOne(KVXStateMenuBarCell::kDetailCodes));

std::unique_ptr<KVXMenuBarCell> KVXStateMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXStateMenuBarCell(*this));
}

std::unique_ptr<KVXStateMenuBarCell> KVXStateMenuBarCell::initWithDetailStringCode(std::string_view detail) {
    const std::optional<int> style = styleForDetailCode(kDetailCodes, detail);
    if (!style) return nullptr;
    auto cell = std::make_unique<KVXStateMenuBarCell>();
    cell->setDisplayStyle(*style);
    return cell;
}

std::string KVXStateMenuBarCell::stringCode() const {
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, displayStyle_));
}

void KVXStateMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const double x = frame.minX(), y = frame.minY(), w = frame.width(), h = frame.height();
    const double lineWidth = h / 10;
    // All geometry is built from w on both axes, so it relies on the square frame that width() ==
    // height() provides.
    const KVXRect circleSquare(x + 0.2 * w, y + 0.2 * w, 0.6 * w, 0.6 * w);
    const KVXRect discSquare(x + 0.25 * w, y + 0.25 * w, 0.5 * w, 0.5 * w);
    const KVXPoint m{x + 0.5 * w, y + 0.5 * w};
    const KVXColor text = textColor();

    auto strokeCircle = [&](const KVXColor& color) {
        KVXBezierPath c = KVXBezierPath::oval(circleSquare);
        c.setLineWidth(lineWidth);
        canvas.stroke(c, color);
    };
    auto fillDisc = [&](const KVXColor& color) {
        KVXBezierPath d = KVXBezierPath::oval(discSquare);
        d.setLineWidth(lineWidth);
        canvas.fill(d, color);
    };
    auto strokeArc = [&](double start, double end, const KVXColor& color) {
        KVXBezierPath arc;
        arc.setLineWidth(lineWidth);
        arc.appendArc(m, 0.3 * w, start, end);
        canvas.stroke(arc, color);
    };

    if (activityState_ == Sleeping) {
        KVXBezierPath standby;
        standby.setLineWidth(lineWidth);
        // An arc between 70° and 110° and a line from the centre 0.4w along y form the standby
        // mark, stroked once.
        standby.appendArc(m, 0.3 * w, 70, 110, true);
        standby.moveTo(m);
        standby.lineTo({m.x, m.y + 0.4 * w});
        canvas.stroke(standby, text);
        return;
    }

    if (displayStyle_ != SignalColors) {
        if (usesUpDownStyle_) {
            // One half ring per active state, 180° to 360° for the first and 0° to 180° for the
            // second; idle and any other state value get the full ring.
            if (activityState_ == FirstActive)
                strokeArc(180, 360, text);
            else if (activityState_ == SecondActive)
                strokeArc(0, 180, text);
            else
                strokeArc(0, 360, text);
            return;
        }
        strokeCircle(text);
        // Plain monochrome: the ring, plus a small centre dot for the first state or the whole
        // circle filled for the second; idle shows the ring alone.
        if (activityState_ == FirstActive) {
            KVXBezierPath dot = KVXBezierPath::oval(KVXRect(x + 0.4 * w, y + 0.4 * w, 0.2 * w, 0.2 * w));
            dot.setLineWidth(lineWidth);
            canvas.fill(dot, text);
        } else if (activityState_ == SecondActive) {
            KVXBezierPath c = KVXBezierPath::oval(circleSquare);
            c.setLineWidth(lineWidth);
            canvas.fill(c, text);
        }
        return;
    }

    const KVXColor label = KVXColor::systemColor(KVXSystemColor::Label);
    KVXColor stateColor = label;
    // Idle and any unlisted state keep the label colour.
    if (activityState_ == FirstActive)
        stateColor = KVXColor::systemColor(KVXSystemColor::Green);
    else if (activityState_ == SecondActive)
        stateColor = KVXColor::systemColor(KVXSystemColor::Red);

    if (!usesUpDownStyle_) {
        strokeCircle(stateColor);
        // The ring takes the state colour itself and the disc that colour through
        // highlightWithLevel(0.1).
        fillDisc(stateColor.highlightWithLevel(0.1));
        return;
    }
    strokeCircle(label);
    fillDisc(label.highlightWithLevel(0.1));
    // Idle shows only the neutral ring and disc. An active state adds its half in the state
    // colour, as an arc on the ring plus a filled wedge of radius 0.25w: 180° to 360° for the
    // first state, 0° to 180° for the second.
    if (activityState_ != FirstActive && activityState_ != SecondActive) return;
    const double start = activityState_ == FirstActive ? 180 : 0;
    const double end = activityState_ == FirstActive ? 360 : 180;
    strokeArc(start, end, stateColor);
    KVXBezierPath half;
    half.setLineWidth(lineWidth);
    half.moveTo(m);
    half.appendArc(m, 0.25 * w, start, end);
    half.closePath();
    canvas.fill(half, stateColor.highlightWithLevel(0.1));
}

}  // namespace vantrel
