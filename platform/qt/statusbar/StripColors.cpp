#include "platform/qt/statusbar/StripColors.h"

#include <vector>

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

void StripColors::setHostColors(std::optional<QColor> text, std::optional<QColor> background) {
    const QColor before = this->text();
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
    if (text() == before) return;
    // An observer may remove itself (or another) while being told.
    std::vector<int> numbers;
    for (const auto& [number, observer] : observers_) numbers.push_back(number);
    for (int number : numbers)
        if (auto it = observers_.find(number); it != observers_.end()) it->second();
}

}  // namespace vantrel
