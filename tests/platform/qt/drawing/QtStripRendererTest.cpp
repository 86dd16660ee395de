#include "platform/qt/drawing/QtStripRenderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>

#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "platform/qt/drawing/QtTextMeasurer.h"
#include "menubar/KVXMenu.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

// Fontconfig keeps some of its configuration allocated until the process
// ends; leak checking of sanitizer builds ignores that library's blocks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vantrel_qt_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class QtStripRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        previous_ = KVXTextMeasurer::install(std::make_shared<QtTextMeasurer>());
        KVXMenuBarCell::setStatusBarThickness(22);
        scheme.setColor(KVXSystemColor::Text, QColor(0, 0, 0));
    }
    void TearDown() override { KVXTextMeasurer::install(previous_); }

    static bool opaque(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) > 128; }

    QtColorScheme scheme;
    std::shared_ptr<const KVXTextMeasurer> previous_;
};

TEST_F(QtStripRendererTest, BarFilledToItsLevelAndTextPresent) {
    KVXMenuBarView view;
    auto item = std::make_unique<test::TestStatusItem>();
    test::TestStatusItem* status = item.get();
    view.setStatusItem(std::move(item));
    auto bar = std::make_unique<KVXNumericMenuBarCell>();
    bar->setDisplayStyle(KVXNumericMenuBarCell::BarStyle);
    bar->setDoubleValue(0.5);
    view.addMenuBarCell(std::move(bar));
    auto text = std::make_unique<KVXTextMenuBarCell>();
    text->setStringValue("CPU");
    view.addMenuBarCell(std::move(text));

    const double length = status->length();
    const KVXMenuBarCell* barCell = view.menuBarCellAtIndex(0);
    const KVXMenuBarCell* textCell = view.menuBarCellAtIndex(1);
    ASSERT_GT(textCell->width(), 20);  // real font metrics: three letters of a 14-point font

    const QImage image = renderStripImage(view, length, 22, 2.0, scheme);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(length * 2)));
    EXPECT_EQ(image.height(), 44);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(status->backgroundDraws.size(), 1u);

    // The bar's middle column, pixel rows from the top: the outline spans
    // 2.2 to 19.8 points from the bottom, the fill 2.2 to 11 (half of 17.6).
    const int column = static_cast<int>(std::lround((barCell->offset() + barCell->width() / 2) * 2));
    auto row = [](double pointsFromBottom) { return static_cast<int>(std::lround((22 - pointsFromBottom) * 2)); };
    for (double y = 4; y <= 10; y += 0.5) EXPECT_TRUE(opaque(image, column, row(y))) << "filled at " << y;
    for (double y = 12.5; y <= 18; y += 0.5) EXPECT_FALSE(opaque(image, column, row(y))) << "empty at " << y;
    EXPECT_TRUE(opaque(image, column, row(19.8)));   // the outline's top edge
    EXPECT_FALSE(opaque(image, column, row(21.5)));  // above the bar

    // The text cell holds dark glyph pixels, and only inside its slot.
    int glyphPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = static_cast<int>(textCell->offset() * 2); x < image.width(); ++x) {
            if (opaque(image, x, y)) {
                ++glyphPixels;
                EXPECT_LT(qGray(image.pixel(x, y)), 80);
            }
        }
    }
    EXPECT_GT(glyphPixels, 60);
    const int textArea = static_cast<int>((image.width() - textCell->offset() * 2) * image.height());
    EXPECT_LT(glyphPixels, textArea / 2);
}

TEST_F(QtStripRendererTest, RefusesUnusableSizes) {
    KVXMenuBarView view;
    EXPECT_TRUE(renderStripImage(view, 0, 22, 2, scheme).isNull());
    EXPECT_TRUE(renderStripImage(view, 10, -1, 2, scheme).isNull());
    EXPECT_TRUE(renderStripImage(view, 10, 22, std::nan(""), scheme).isNull());
    EXPECT_TRUE(renderStripImage(view, 1e300, 22, 2, scheme).isNull());
    EXPECT_EQ(renderStripImage(view, 10.2, 22, 1.5, scheme).width(), 16);
}

TEST_F(QtStripRendererTest, CellImageIsTheCellAtItsSize) {
    KVXNumericMenuBarCell pie;
    pie.setDisplayStyle(KVXNumericMenuBarCell::PieStyle);
    pie.setDoubleValue(0.25);
    const QImage image = renderCellImage(pie.cellImage(), 1.0, scheme);
    ASSERT_EQ(image.size(), QSize(22, 22));
    // A quarter sector from the top clockwise: the upper-right quadrant is
    // filled, the lower-left one is not.
    EXPECT_TRUE(opaque(image, 14, 8));
    EXPECT_FALSE(opaque(image, 8, 14));
}

}  // namespace
