/*
 * Hosts every status item's strip in one StripWindow, left to right in creation order. Items
 * register when created and unregister in their destructors. Each change calls scheduleLayout,
 * which folds into one layout on the next event-loop turn. That layout sizes the window to the
 * summed positive lengths, places it from placement_ on the chosen screen's available area, and
 * shows or hides it. The placement is read from the preferences at the first non-empty layout and
 * written to this host's scope on every drop or setPlacement.
 */
#include "platform/qt/statusbar/StripWindowStatusBar.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/StripWindow.h"
#include "platform/qt/statusbar/StripWindowStatusItem.h"

namespace vantrel {

namespace {

// The window's size for strips `width` points wide; an empty size when there
// is nothing to show (or the sum is no usable width).
QSize windowSize(double width, double thickness) {
    // Negative, zero, NaN or infinite input gives an empty size, which makes layout hide the
    // window.
    if (!(width > 0) || !std::isfinite(width) || !(thickness > 0) || !std::isfinite(thickness)) return {};
    const double limit = StripWindowPlacement::kCoordinateLimit;
    // Rounded up so a fractional sum fits: 100.4 gives 101. Capping at the limit keeps the cast
    // within int.
    return QSize(static_cast<int>(std::ceil(std::min(width, limit))),
                 static_cast<int>(std::ceil(std::min(thickness, limit))));
}

}  // namespace

StripWindowStatusBar::StripWindowStatusBar(double thickness, std::shared_ptr<KVXPreferencesStore> preferences)
    : thickness_(thickness), preferences_(std::move(preferences)), window_(std::make_unique<StripWindow>(*this)) {
    takeHostColors();
    // A colour change makes every cached strip image stale, so all are invalidated before the
    // repaint.
    colorObserver_ = StripColors::shared().addObserver([this] {
        for (StripWindowStatusItem* item : items_) item->invalidateImage();
        window_->update();
    });
    // A panel that comes, goes or resizes changes the available area.
    auto followScreen = [this](QScreen* screen) {
        // Connected with window_ as context, so these connections end when the window is
        // destroyed.
        QObject::connect(screen, &QScreen::availableGeometryChanged, window_.get(), [this] { scheduleLayout(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) followScreen(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, window_.get(), [this, followScreen](QScreen* screen) {
        followScreen(screen);
        scheduleLayout();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, window_.get(), [this] { scheduleLayout(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, window_.get(), [this] { scheduleLayout(); });
}

StripWindowStatusBar::~StripWindowStatusBar() {
    StripColors::shared().removeObserver(colorObserver_);
    // Looked up again after each menu closes: the agent may remove items when
    // it hears of the closing.
    for (;;) {
        auto open = std::find_if(items_.begin(), items_.end(), [](auto* item) { return item->isMenuOpen(); });
        if (open == items_.end()) break;
        (*open)->cancelMenuTracking();
    }
    // Detached items no longer call back into the bar, so none of their destructors touches items_
    // after this.
    for (StripWindowStatusItem* item : items_) item->detachFromBar();
    items_.clear();
    window_.reset();
    StripColors::shared().setHostColors(std::nullopt, std::nullopt);
}

std::unique_ptr<KVXStatusItem> StripWindowStatusBar::statusItemWithVariableLength() {
    auto item = std::make_unique<StripWindowStatusItem>(*this);
    // Only a raw pointer is kept; the caller owns the item, whose destructor calls removeItem.
    items_.push_back(item.get());
    scheduleLayout();
    return item;
}

std::optional<KVXPoint> StripWindowStatusBar::mouseLocation() const {
    if (!QGuiApplication::primaryScreen()) return std::nullopt;
    const QPoint position = QCursor::pos();
    return KVXPoint{static_cast<double>(position.x()), static_cast<double>(position.y())};
}

QWidget& StripWindowStatusBar::window() const { return *window_; }

void StripWindowStatusBar::setPlacement(const StripWindowPlacement& placement) {
    placement_ = placement;
    placementLoaded_ = true;
    // Stored before layout, so the placement is kept even when layout hides the window for lack of
    // width.
    storePlacement();
    layout();
}

double StripWindowStatusBar::offsetOfItem(const StripWindowStatusItem& item) const {
    double offset = 0;
    for (const StripWindowStatusItem* other : items_) {
        if (other == &item) break;
        if (other->length() > 0) offset += other->length();
    }
    return offset;
}

StripWindowStatusItem* StripWindowStatusBar::itemAt(double x) const {
    double offset = 0;
    for (StripWindowStatusItem* item : items_) {
        if (!(item->length() > 0)) continue;
        // Half-open ranges: with lengths 30 and 40, x 30 falls in the second item and x 70 in
        // none.
        if (x >= offset && x < offset + item->length()) return item;
        offset += item->length();
    }
    return nullptr;
}

std::optional<QRect> StripWindowStatusBar::screenRectOfItem(const StripWindowStatusItem& item) {
    // Runs a pending layout first so offsets and window geometry match the current items.
    layoutIfNeeded();
    if (!window_->isVisible() || !(item.length() > 0)) return std::nullopt;
    const double left = offsetOfItem(item);
    const int x = static_cast<int>(std::floor(left));
    // Left 30.4 with length 20.2 gives x 30 and right 51, a width of 21 covering every pixel the
    // strip touches.
    const int right = static_cast<int>(std::ceil(left + item.length()));
    // From the widget's own geometry: the native window's may still hold a
    // stale position the window manager reported (0,0 from openbox, now and
    // then, for a dock window just mapped) while the window sits where it
    // was placed.
    return QRect(window_->geometry().topLeft() + QPoint(x, 0), QSize(right - x, window_->height()));
}

QRect StripWindowStatusBar::availableGeometry() const {
    QScreen* screen = nullptr;
    // A dragged placement picks the screen under its point; a corner, or a point on no screen,
    // uses the primary screen.
    if (const auto point = placement_.point()) screen = QGuiApplication::screenAt(*point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void StripWindowStatusBar::removeItem(StripWindowStatusItem* item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    scheduleLayout();
}

void StripWindowStatusBar::itemChanged() {
    scheduleLayout();
    window_->update();
}

void StripWindowStatusBar::scheduleLayout() {
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    // With the window as context, the call is dropped if the window goes first.
    QTimer::singleShot(0, window_.get(), [this] { layoutIfNeeded(); });
}

void StripWindowStatusBar::layoutIfNeeded() {
    // A pending layout runs now, and the later timer call then finds the flag cleared and does
    // nothing.
    if (layoutScheduled_) layout();
}

void StripWindowStatusBar::layout() {
    // Cleared first, so changes made while laying out can schedule another pass.
    layoutScheduled_ = false;
    double width = 0;
    for (const StripWindowStatusItem* item : items_)
        if (item->length() > 0) width += item->length();
    const QSize size = windowSize(width, thickness_);
    // Returns before loadPlacement, so the preferences are first read only when there is something
    // to show.
    if (size.isEmpty()) {
        window_->hide();
        return;
    }
    if (!placementLoaded_) loadPlacement();
    if (window_->size() != size) window_->setFixedSize(size);
    // The user's drag places the window until the drop.
    if (!window_->isBeingDragged()) {
        const QRect available = availableGeometry();
        // With no screen the window keeps its position but is still shown.
        if (!available.isEmpty()) window_->placeAt(placement_.topLeft(size, available));
    }
    window_->showStrips();
    window_->update();
}

void StripWindowStatusBar::itemClicked(double x) {
    StripWindowStatusItem* item = itemAt(x);
    if (!item) return;
    if (item->content())
        item->content()->mouseDown();
    else
        item->popUpMenu();
}

void StripWindowStatusBar::windowDropped(QPoint topLeft) {
    placement_ = StripWindowPlacement::atPoint(topLeft);
    // Marked loaded so a first layout does not replace the dropped position with the stored one.
    placementLoaded_ = true;
    // Kept as it is shown: wholly on the screen it was dropped on.
    const QRect available = availableGeometry();
    if (!available.isEmpty())
        placement_ = StripWindowPlacement::atPoint(placement_.topLeft(window_->size(), available));
    storePlacement();
    layout();
}

void StripWindowStatusBar::takeHostColors() {
    const QPalette& palette = window_->palette();
    StripColors::shared().setHostColors(palette.color(QPalette::WindowText), palette.color(QPalette::Window));
}

KVXPreferencesStore& StripWindowStatusBar::preferences() const {
    return preferences_ ? *preferences_ : *KVXServices::current().preferences;
}

void StripWindowStatusBar::loadPlacement() {
    placementLoaded_ = true;
    // The first scope that has the key wins, even when its value is unusable and yields the
    // default.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = preferences().copyDomain(KVXMessages::kAgentIdentifier, scope);
        if (const KVXValue* value = KVXFind(domain, StripWindowPlacement::kPreferenceKey)) {
            placement_ = StripWindowPlacement::fromValue(value);
            return;
        }
    }
}

void StripWindowStatusBar::storePlacement() {
    // The position belongs to this machine's screens.
    KVXPreferencesStore& store = preferences();
    store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost,
                   StripWindowPlacement::kPreferenceKey, placement_.toValue());
    store.synchronize(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost);
}

}  // namespace vantrel
