/*
 * Holds the strip text colour as four layers and tells observers when the resulting colour
 * changes. Each setter records what text() returned, replaces its own layer and passes the old
 * colour to changed(), which calls observers only if text() now differs. text() takes the first
 * valid colour of the user's override, the host's text, the desktop's text and finally the
 * application palette. setHostColors also swaps unreadable host text for black or white before
 * storing it.
 */
#include "platform/qt/statusbar/StripColors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/KVXLog.h"

namespace vantrel {

StripColors& StripColors::shared() {
    static StripColors colors;
    return colors;
}

void StripColors::setOverride(std::optional<QColor> text) {
    const QColor before = this->text();
    override_ = std::move(text);
    changed(before);
}

namespace {

// WCAG 2's relative luminance and contrast ratio.
double luminance(const QColor& color) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

// Adding 0.05 to both luminances keeps the ratio finite for black: black on white gives (1 + 0.05)
// / (0 + 0.05) = 21, and equal colours give 1.
double StripColors::contrastRatio(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

void StripColors::setHostColors(std::optional<QColor> text, std::optional<QColor> background) {
    const QColor before = this->text();
    // Only checked when both colours are given and valid; e.g. #333333 on #222222 has luminances
    // near 0.033 and 0.016, a ratio near 1.26, below 2, so white (about 15.9 on that background
    // against black's 1.32) is stored instead.
    if (text && background && text->isValid() && background->isValid() &&
        contrastRatio(*text, *background) < kLeastHostContrast) {
        // Text the panel's own background swallows: black or white, whichever reads on it.
        const QColor readable = contrastRatio(Qt::black, *background) >= contrastRatio(Qt::white, *background)
                                    ? QColor(Qt::black)
                                    : QColor(Qt::white);
        KVXLog::writeLimited(
            "StripColors: a host's text colour does not read on its background",
            fmt::format("StripColors: the host's text colour {} hardly differs from its background "
                        "{}; the strips are drawn in {}.\n",
                        text->name().toStdString(), background->name().toStdString(), readable.name().toStdString()));
        text = readable;
    }
    hostText_ = std::move(text);
    hostBackground_ = std::move(background);
    changed(before);
}

void StripColors::setDesktopText(std::optional<QColor> text) {
    const QColor before = this->text();
    desktopText_ = std::move(text);
    changed(before);
}

QColor StripColors::text() const {
    if (override_ && override_->isValid()) return *override_;
    if (hostText_ && hostText_->isValid()) return *hostText_;
    if (desktopText_ && desktopText_->isValid()) return *desktopText_;
    return QtColorScheme::fromApplicationPalette().colorFor(KVXSystemColor::Text);
}

QtColorScheme StripColors::scheme() const { return QtColorScheme::fromApplicationPalette().withTextColor(text()); }

int StripColors::addObserver(std::function<void()> observer) {
    const int number = nextObserver_++;
    observers_.emplace(number, std::move(observer));
    return number;
}

void StripColors::removeObserver(int number) { observers_.erase(number); }

void StripColors::changed(const QColor& before) {
    // Observers hear nothing when a higher layer hides the change, e.g. setDesktopText while an
    // override is set.
    if (text() == before) return;
    // An observer may remove itself (or another) while being told.
    std::vector<int> numbers;
    // Numbers are copied first and looked up again before each call, so an observer removed
    // meanwhile is skipped and one added meanwhile waits for the next change; calls go in
    // ascending number order.
    for (const auto& [number, observer] : observers_) numbers.push_back(number);
    for (int number : numbers)
        if (auto it = observers_.find(number); it != observers_.end()) it->second();
}

}  // namespace vantrel
