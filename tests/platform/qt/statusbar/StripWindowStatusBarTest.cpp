// The strip window on the offscreen platform: the strips side by side at
// their widths in the window's pixels, the window's size, place and
// visibility, the position the user drags it to (kept in the agent's
// preferences), menus next to their item, and menus closed when the item or
// the bar goes.

#include "platform/qt/statusbar/StripWindowStatusBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXMenu.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/StripWindowStatusItem.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

constexpr const char* kKey = StripWindowPlacement::kPreferenceKey;
constexpr const char* kDomain = KVXMessages::kAgentIdentifier;

// Fills the whole strip with one colour and counts what the item tells it.
class SolidContent : public KVXStatusItemContent {
public:
    explicit SolidContent(QColor color) : color_(color) {}
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        // The rectangle is larger than any strip these tests make (at most 100 by 22), so the fill
        // covers the whole strip whatever rectangle the item passes in, and every pixel column the
        // tests probe shows this colour.
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, 1000, 100)),
                    KVXColor::rgba(color_.redF(), color_.greenF(), color_.blueF()));
    }
    void mouseDown() override { ++mouseDowns; }
    // Counts first and then runs whenOpening, so a test can act in the middle of an opening; the
    // last menu test drops the item's menu from here.
    void menuWillOpen() override {
        ++menusOpened;
        if (whenOpening) whenOpening();
    }
    void menuDidClose() override { ++menusClosed; }

    int mouseDowns = 0;
    int menusOpened = 0;
    int menusClosed = 0;
    // Empty unless a test sets it; the check before the call keeps the default from throwing.
    std::function<void()> whenOpening;

private:
    QColor color_;
};

// An item of the bar with its content and a menu of three rows.
struct Strip {
    // Owned by the test: resetting it is how a test takes a strip off the bar.
    std::unique_ptr<StripWindowStatusItem> item;
    std::unique_ptr<SolidContent> content;
    // Shared with the item through setMenu, so the test can still ask it isOpen() after the item
    // lets go of it.
    std::shared_ptr<KVXMenu> menu;

    // The Qt menu the item shows for its KVXMenu; the tests check it for null before use.
    QMenu* qMenu() const { return item->qtMenu(); }
};

// Returns an empty QRect when the item has no screen frame, as for a zero-width strip or an item
// whose bar is gone, so comparisons fail visibly instead of dereferencing nothing; coordinates are
// truncated toward zero.
QRect frameOf(const StripWindowStatusItem& item) {
    const auto frame = item.screenFrame();
    if (!frame) return {};
    return QRect(static_cast<int>(frame->minX()), static_cast<int>(frame->minY()), static_cast<int>(frame->width()),
                 static_cast<int>(frame->height()));
}

class StripWindowStatusBarTest : public ::testing::Test {
protected:
    // Each test starts with a fresh in-memory store, so no placement is stored unless the test
    // writes one, and with a bar 22 high, the window height every test expects.
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(QGuiApplication::primaryScreen());
        // The available geometry, not the full screen: every expected position is worked out from
        // it.
        screen = QGuiApplication::primaryScreen()->availableGeometry();
        bar = std::make_unique<StripWindowStatusBar>(22.0, store);
    }

    Strip addStrip(double length, QColor color) {
        Strip strip;
        // The bar hands out the item through its base type; the cast gives the test the
        // strip-window calls (screenFrame, qtMenu, popUpMenu), and a failed cast leaves item null,
        // which the tests assert against.
        auto item = bar->statusItemWithVariableLength();
        strip.item.reset(dynamic_cast<StripWindowStatusItem*>(item.release()));
        strip.content = std::make_unique<SolidContent>(color);
        strip.menu = std::make_shared<KVXMenu>();
        // Three rows whose actions do nothing; only opening and closing matter here.
        for (const char* title : {"One", "Two", "Three"}) strip.menu->addItem(KVXMenuItem::itemWithTitle(title, [] {}));
        if (strip.item) {
            strip.item->setContent(strip.content.get());
            strip.item->setLength(length);
            strip.item->setMenu(strip.menu);
        }
        return strip;
    }

    QWidget& window() const { return bar->window(); }
    // grab() renders at the device pixel ratio, so the image is the window's size times that
    // ratio, as the first test checks.
    QImage windowPixels() const { return window().grab().toImage(); }

    // Presses the left button at a point of the window, moves the pointer by
    // each step in turn (screen pixels, from the press) and releases it.
    void pressMoveRelease(QPoint at, const std::vector<QPoint>& steps) {
        // Every step is an offset from this press point, not from the previous step: steps (-3,2),
        // (-100,50), (-200,100) end 200 pixels left of and 100 below the press.
        const QPoint pressed = window().mapToGlobal(at);
        QPoint global = pressed;
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            // The local position is mapped from the window's current place each time, so once the
            // window follows the drag the same global point gives a new local one, as a real
            // pointer would.
            QMouseEvent event(type, window().mapFromGlobal(global), global, button, held, Qt::NoModifier);
            QApplication::sendEvent(&window(), &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& step : steps) {
            global = pressed + step;
            // A move with the left button still held, which is what makes it a drag rather than
            // hover.
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }

    // Reads the placement value at one scope of the agent's domain; nullopt when nothing is stored
    // there.
    std::optional<KVXValue> stored(KVXPreferencesScope scope) const {
        const KVXDictionary domain = store->copyDomain(kDomain, scope);
        if (const KVXValue* value = KVXFind(domain, kKey)) return *value;
        return std::nullopt;
    }

    // Shared with each bar made from it; tests replace it to start from other stored preferences.
    std::shared_ptr<KVXMemoryPreferencesStore> store = std::make_shared<KVXMemoryPreferencesStore>();
    std::unique_ptr<StripWindowStatusBar> bar;
    QRect screen;
};

}  // namespace

TEST_F(StripWindowStatusBarTest, StripsSitSideBySideInCreationOrderAtTheirWidthsInTheTopRightCorner) {
    Strip red = addStrip(30, Qt::red);
    Strip green = addStrip(50, Qt::green);
    Strip blue = addStrip(20, Qt::blue);
    ASSERT_TRUE(red.item && green.item && blue.item);
    bar->layoutIfNeeded();

    ASSERT_TRUE(window().isVisible());
    // Widths 30 + 50 + 20 give 100; QRect's right() is left + width - 1, so a window ending at the
    // screen's right edge starts at screen.right() - 99.
    EXPECT_EQ(window().geometry(), QRect(screen.right() - 99, screen.top(), 100, 22));
    const QPoint origin = window().geometry().topLeft();
    EXPECT_EQ(frameOf(*red.item), QRect(origin, QSize(30, 22)));
    EXPECT_EQ(frameOf(*green.item), QRect(origin + QPoint(30, 0), QSize(50, 22)));
    EXPECT_EQ(frameOf(*blue.item), QRect(origin + QPoint(80, 0), QSize(20, 22)));

    const QImage pixels = windowPixels();
    ASSERT_EQ(pixels.size(), QSize(100, 22) * window().devicePixelRatioF());
    struct Column {
        int x;
        QColor color;
    };
    // The first and last column of each strip: red covers 0 to 29, green 30 to 79 and blue 80 to
    // 99, each checked at the top, middle and bottom rows.
    for (const Column& column : std::vector<Column>{
             {0, Qt::red}, {29, Qt::red}, {30, Qt::green}, {79, Qt::green}, {80, Qt::blue}, {99, Qt::blue}}) {
        SCOPED_TRACE(column.x);
        for (int y : {0, 11, 21})
            EXPECT_EQ(QColor(pixels.pixel(column.x, y)).name(), column.color.name()) << "row " << y;
    }

    // A narrower strip: the window shrinks towards the screen's right edge.
    green.item->setLength(10);
    bar->layoutIfNeeded();
    // 30 + 10 + 20 give 60, so the left edge moves to screen.right() - 59 and blue starts at 40.
    EXPECT_EQ(window().geometry(), QRect(screen.right() - 59, screen.top(), 60, 22));
    EXPECT_EQ(frameOf(*blue.item).left(), window().geometry().left() + 40);
    EXPECT_EQ(QColor(windowPixels().pixel(40, 11)).name(), QColor(Qt::blue).name());

    // A strip that goes leaves no gap.
    green.item.reset();
    bar->layoutIfNeeded();
    // With green gone, 30 + 20 give 50 and blue starts right after red, at 30.
    EXPECT_EQ(window().width(), 50);
    EXPECT_EQ(frameOf(*blue.item).left(), window().geometry().left() + 30);
    EXPECT_EQ(QColor(windowPixels().pixel(30, 11)).name(), QColor(Qt::blue).name());
}

TEST_F(StripWindowStatusBarTest, WindowShowsOnlyWhileAStripHasAWidthAndFollowsChangesByItself) {
    bar->layoutIfNeeded();
    EXPECT_FALSE(window().isVisible()) << "an empty bar shows a window";

    Strip strip = addStrip(0, Qt::red);
    bar->layoutIfNeeded();
    EXPECT_FALSE(window().isVisible()) << "a strip without width shows a window";
    // A zero-width strip gets no frame at all, not an empty one.
    EXPECT_FALSE(strip.item->screenFrame());

    // Without being asked, on the next turns of the event loop.
    strip.item->setLength(40);
    // There is no layoutIfNeeded call from here on: spinUntil turns the event loop, so the bar
    // must notice length changes and lay out on its own.
    ASSERT_TRUE(test::spinUntil([&] { return window().isVisible(); }));
    EXPECT_EQ(window().size(), QSize(40, 22));
    strip.item->setLength(0);
    ASSERT_TRUE(test::spinUntil([&] { return !window().isVisible(); }));
    strip.item->setLength(40);
    ASSERT_TRUE(test::spinUntil([&] { return window().isVisible(); }));
    strip.item.reset();
    ASSERT_TRUE(test::spinUntil([&] { return !window().isVisible(); })) << "the last strip went; the window stayed";
}

TEST_F(StripWindowStatusBarTest, WindowReportedElsewhereIsPutBackUnlessTheWindowManagerInsists) {
    Strip strip = addStrip(40, Qt::red);
    bar->layoutIfNeeded();
    const QPoint placed = window().pos();
    ASSERT_NE(placed, QPoint(0, 0));
    // A stale position, as a window manager reports after showing the window
    // again: the window asks for its place again.
    for (int time = 1; time <= 3; ++time) {
        SCOPED_TRACE(time);
        // Stands in for a window manager reporting the window at the origin.
        window().move(0, 0);
        ASSERT_TRUE(test::spinUntil([&] { return window().pos() == placed; })) << "the window stayed where reported";
    }
    // A window manager that keeps moving it wins.
    window().move(0, 0);
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(window().pos(), QPoint(0, 0));
    // The item's frame is expected to follow where the window really is, even when that is not
    // where the bar put it.
    EXPECT_EQ(frameOf(*strip.item).topLeft(), QPoint(0, 0)) << "frames do not follow the window";
    // A new place is asked for again.
    strip.item->setLength(50);
    bar->layoutIfNeeded();
    // Now 50 wide, so the left edge is screen.right() - 49.
    EXPECT_EQ(window().pos(), QPoint(screen.right() - 49, screen.top()));
    window().move(0, 0);
    EXPECT_TRUE(test::spinUntil([&] { return window().pos() == QPoint(screen.right() - 49, screen.top()); }));
}

TEST_F(StripWindowStatusBarTest, StoredPositionIsRestoredOnScreen) {
    const QSize size(100, 22);
    const QPoint topRight(screen.right() - 99, screen.top());
    struct Case {
        const char* name;
        std::optional<KVXValue> anyHost;
        std::optional<KVXValue> currentHost;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, topRight},
        {"a corner", KVXValue("bottom-left"), std::nullopt, {screen.left(), screen.bottom() - 21}},
        {"a dragged position", std::nullopt, KVXDictionary{{"X", KVXValue(100)}, {"Y", KVXValue(200)}}, {100, 200}},
        {"a position off the screen",
         KVXDictionary{{"X", KVXValue(5000)}, {"Y", KVXValue(-40)}},
         std::nullopt,
         {screen.right() - 99, screen.top()}},
        {"this machine's value wins", KVXValue("bottom-left"), KVXValue("top-left"), screen.topLeft()},
        {"a damaged value", std::nullopt, KVXValue(KVXArray{KVXValue(1)}), topRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old bar goes before its store is replaced, so each case builds its bar from that
        // case's values alone.
        bar.reset();
        store = std::make_shared<KVXMemoryPreferencesStore>();
        if (c.anyHost) store->setValue(kDomain, KVXPreferencesScope::AnyHost, kKey, c.anyHost);
        if (c.currentHost) store->setValue(kDomain, KVXPreferencesScope::CurrentHost, kKey, c.currentHost);
        bar = std::make_unique<StripWindowStatusBar>(22.0, store);
        Strip strip = addStrip(size.width(), Qt::red);
        bar->layoutIfNeeded();
        // A corner is applied to the window's whole size: bottom-left with a height of 22 gives a
        // top of screen.bottom() - 21.
        EXPECT_EQ(window().geometry(), QRect(c.expected, size));
        // Restoring writes nothing back.
        EXPECT_EQ(stored(KVXPreferencesScope::CurrentHost), c.currentHost);
    }
}

TEST_F(StripWindowStatusBarTest, DraggingMovesTheWindowAndKeepsItsPlaceWhileAClickOpensTheMenu) {
    Strip first = addStrip(40, Qt::red);
    Strip second = addStrip(60, Qt::green);
    bar->layoutIfNeeded();
    const QPoint start = window().pos();
    // One pixel short of the drag distance, so the first press-move-release stays a click; the
    // assert makes sure the pointer still moves at least one pixel.
    const int slack = QApplication::startDragDistance() - 1;
    ASSERT_GE(slack, 1);

    // Moving less than the drag distance is a click on the strip pressed.
    pressMoveRelease({10, 5}, {{slack, 0}});
    EXPECT_EQ(first.content->mouseDowns, 1);
    EXPECT_EQ(second.content->mouseDowns, 0);
    EXPECT_EQ(window().pos(), start);
    EXPECT_FALSE(stored(KVXPreferencesScope::CurrentHost)) << "a click stored a position";

    // Beyond it: the window follows the pointer and stays where it is dropped.
    pressMoveRelease({50, 5}, {{-3, 2}, {-100, 50}, {-200, 100}});
    EXPECT_EQ(first.content->mouseDowns + second.content->mouseDowns, 1) << "a drag counted as a click";
    const QPoint dropped = start + QPoint(-200, 100);
    EXPECT_EQ(window().pos(), dropped);
    // A dragged place is stored per host, as an X/Y dictionary of the window's top-left corner.
    const KVXValue expected = KVXDictionary{{"X", KVXValue(dropped.x())}, {"Y", KVXValue(dropped.y())}};
    EXPECT_EQ(stored(KVXPreferencesScope::CurrentHost), expected);
    EXPECT_EQ(bar->placement().point(), dropped);

    // The next bar, as at the next start, puts the window there again.
    first = {};
    second = {};
    bar = std::make_unique<StripWindowStatusBar>(22.0, store);
    Strip again = addStrip(100, Qt::red);
    bar->layoutIfNeeded();
    EXPECT_EQ(window().pos(), dropped);

    // Dropped partly off the screen: kept, and stored, wholly on it.
    pressMoveRelease({5, 5}, {{-4000, 0}});
    EXPECT_EQ(window().pos(), QPoint(screen.left(), dropped.y()));
    const KVXValue kept = KVXDictionary{{"X", KVXValue(screen.left())}, {"Y", KVXValue(dropped.y())}};
    EXPECT_EQ(stored(KVXPreferencesScope::CurrentHost), kept);
}

TEST_F(StripWindowStatusBarTest, MenuOpensBelowItsStripOrAboveItAtTheBottomOfTheScreen) {
    struct Case {
        StripWindowCorner corner;
        bool above;
    };
    for (const Case& c : std::vector<Case>{{StripWindowCorner::TopLeft, false},
                                           {StripWindowCorner::TopRight, false},
                                           {StripWindowCorner::BottomLeft, true},
                                           {StripWindowCorner::BottomRight, true}}) {
        SCOPED_TRACE(StripWindowPlacement::atCorner(c.corner).toValue().stringValue());
        // The bar lives across cases, but these strips go at the end of each pass, so every corner
        // starts with two new strips.
        Strip first = addStrip(40, Qt::red);
        Strip second = addStrip(30, Qt::green);
        // Nothing calls layoutIfNeeded here: the test expects setPlacement to lay the strips out
        // and give them frames.
        bar->setPlacement(StripWindowPlacement::atCorner(c.corner));
        const QRect item = frameOf(*second.item);
        ASSERT_FALSE(item.isEmpty());

        second.item->popUpMenu();
        QMenu* menu = second.qMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(test::spinUntil([&] { return menu->isVisible(); }));
        EXPECT_TRUE(second.item->isMenuOpen());
        EXPECT_TRUE(second.menu->isOpen());
        EXPECT_EQ(second.content->menusOpened, 1);
        const QRect opened = menu->geometry();
        // QRect's bottom() is top + height - 1, so bottom + 1 equal to the strip's top means the
        // two touch with no gap and no overlap.
        if (c.above)
            EXPECT_EQ(opened.bottom() + 1, item.top()) << "the menu is not right above the strip";
        else
            EXPECT_EQ(opened.top(), item.bottom() + 1) << "the menu is not right below the strip";
        // Left edges aligned where the menu fits, otherwise moved left to fit.
        if (item.left() + opened.width() <= screen.right() + 1)
            EXPECT_EQ(opened.left(), item.left());
        else
            EXPECT_EQ(opened.right(), screen.right());

        // Opening an open menu again changes nothing.
        second.item->popUpMenu();
        // A second popUpMenu on an open menu sends no second opening notice.
        EXPECT_EQ(second.content->menusOpened, 1);

        second.item->cancelMenuTracking();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(second.item->isMenuOpen());
        EXPECT_FALSE(second.menu->isOpen());
        EXPECT_EQ(second.content->menusClosed, 1);
        // Only the strip whose menu opened hears of it; the neighbour's content stays untouched.
        EXPECT_EQ(first.content->menusOpened, 0);
    }
}

TEST_F(StripWindowStatusBarTest, PointerOverAStripIsInsideItsFrameForMenusToFollow) {
    Strip first = addStrip(40, Qt::red);
    Strip second = addStrip(30, Qt::green);
    bar->layoutIfNeeded();
    for (const Strip* strip : {&first, &second}) {
        const QRect frame = frameOf(*strip->item);
        QCursor::setPos(frame.center());
        // Expected in the same screen coordinates as the frames, so it lands inside the strip
        // under the pointer and outside its neighbour.
        const auto mouse = bar->mouseLocation();
        ASSERT_TRUE(mouse);
        EXPECT_EQ(QPoint(static_cast<int>(mouse->x), static_cast<int>(mouse->y)), frame.center());
        EXPECT_TRUE(strip->item->screenFrame()->contains(*mouse));
        const Strip* other = strip == &first ? &second : &first;
        EXPECT_FALSE(other->item->screenFrame()->contains(*mouse));
    }
}

TEST_F(StripWindowStatusBarTest, MenuClosesCleanlyWhenItsItemOrTheBarGoes) {
    // The item goes.
    {
        Strip strip = addStrip(40, Qt::red);
        strip.item->popUpMenu();
        QMenu* menu = strip.qMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        strip.item.reset();
        // Checked at once, without turning the event loop: destroying the item closes its menu
        // synchronously.
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(strip.menu->isOpen());
        EXPECT_EQ(strip.content->menusClosed, 1);
    }
    // The bar goes: the item stays, closed, shown nowhere and opening nothing.
    Strip strip = addStrip(40, Qt::red);
    strip.item->popUpMenu();
    QMenu* menu = strip.qMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    bar.reset();
    // The item outlives its bar: its menu closes, it loses its frame, and later popUpMenu and
    // setLength calls open nothing and fail nothing.
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(strip.item->isMenuOpen());
    EXPECT_EQ(strip.content->menusClosed, 1);
    EXPECT_FALSE(strip.item->screenFrame());
    strip.item->popUpMenu();
    strip.item->setLength(80);
    EXPECT_FALSE(menu->isVisible());
    // Still 1 from the opening before the bar went; the popUpMenu after it sent no notice.
    EXPECT_EQ(strip.content->menusOpened, 1);
    // The menu's owner lets go of it while it is open.
    bar = std::make_unique<StripWindowStatusBar>(22.0, store);
    Strip other = addStrip(40, Qt::red);
    other.item->popUpMenu();
    ASSERT_TRUE(other.item->isMenuOpen());
    // Dropping the menu while it is open closes it and tells the content once.
    other.item->setMenu(nullptr);
    EXPECT_FALSE(other.item->isMenuOpen());
    EXPECT_EQ(other.content->menusClosed, 1);
    // The content lets go of the menu as it hears of the opening: nothing
    // opens, and the content hears that it closed.
    Strip last = addStrip(40, Qt::red);
    last.content->whenOpening = [&] { last.item->setMenu(nullptr); };
    last.item->popUpMenu();
    EXPECT_FALSE(last.item->isMenuOpen());
    // Every opening notice is paired with a closing one, even when the menu vanishes during the
    // notice.
    EXPECT_EQ(last.content->menusOpened, 1);
    EXPECT_EQ(last.content->menusClosed, 1);
}

TEST_F(StripWindowStatusBarTest, WindowIsTheStripsHostWithThePalettesColours) {
    const QPalette palette = window().palette();
    // While a bar exists, the shared colours report a host background, and the window's palette
    // takes both colours from them.
    EXPECT_EQ(StripColors::shared().hostBackground(), palette.color(QPalette::Window));
    EXPECT_EQ(StripColors::shared().text(), palette.color(QPalette::WindowText));

    // A strip of text only, drawn in the text colour on the window colour.
    auto item = bar->statusItemWithVariableLength();
    item->setLength(60);
    item->setTitle("Mm");
    bar->layoutIfNeeded();
    // Counts exact colour matches, so antialiased edge pixels do not count; a single glyph pixel
    // in the pure colour is enough.
    auto countOf = [](const QImage& image, const QColor& color) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == color.rgb() ? 1 : 0;
        return count;
    };
    QImage pixels = windowPixels();
    // The corner pixel lies outside the text, so it shows the window's own background.
    EXPECT_EQ(pixels.pixelColor(0, 0).rgb(), palette.color(QPalette::Window).rgb());
    EXPECT_GT(countOf(pixels, palette.color(QPalette::WindowText)), 0);

    // Another strip colour (the user's): the window draws the strip again.
    StripColors::shared().setOverride(QColor(Qt::red));
    pixels = windowPixels();
    StripColors::shared().setOverride(std::nullopt);
    EXPECT_GT(countOf(pixels, Qt::red), 0) << "the window kept the strip drawn in the old colour";

    // The item goes first, then the bar, after which the shared colours are expected to report no
    // host background.
    item.reset();
    bar.reset();
    EXPECT_FALSE(StripColors::shared().hostBackground()) << "the bar left its colours behind";
}
