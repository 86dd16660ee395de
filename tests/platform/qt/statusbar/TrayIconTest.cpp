// The tray's square icon: the item's name above its level or value, inside
// the square at 22 and 16 points, readable on dark and light panels in any
// ink (its outline has the opposite lightness).

#include "platform/qt/statusbar/TrayIcon.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

double luminance(QRgb pixel) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The icon drawn over a panel of that colour.
QImage onPanel(const QImage& icon, const QColor& panel) {
    QImage screen(icon.size(), QImage::Format_RGB32);
    screen.fill(panel);
    QPainter painter(&screen);
    painter.drawImage(QPoint(0, 0), icon);
    return screen;
}

// The pixels of `area` (in pixels) that stand out from the panel by a WCAG
// ratio of at least 3.
int standingOut(const QImage& screen, const QColor& panel, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (screen.rect().contains(x, y) && contrast(screen.pixel(x, y), panel.rgb()) >= 3) ++count;
    return count;
}

}  // namespace

TEST(TrayIcon, LayoutKeepsTheNameAboveTheLevelInsideTheSquare) {
    for (const double side : {16.0, 22.0, 32.0}) {
        SCOPED_TRACE(side);
        const QRectF square(0, 0, side, side);
        const TrayIcon::Layout withBar = TrayIcon::layout(side, true);
        const TrayIcon::Layout withValue = TrayIcon::layout(side, false);
        for (const QRectF& part : {withBar.label, withBar.bar, withValue.label, withValue.value}) {
            EXPECT_FALSE(part.isEmpty());
            EXPECT_TRUE(square.contains(part))
                << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
        }
        // The name and what is below it do not touch; each has room to be read.
        EXPECT_LT(withBar.label.bottom(), withBar.bar.top());
        EXPECT_LT(withValue.label.bottom(), withValue.value.top());
        EXPECT_GE(withBar.label.height(), side * 0.4);
        EXPECT_GE(withValue.value.height(), side * 0.3);
        EXPECT_GE(withBar.bar.height(), 3);
        EXPECT_TRUE(withValue.bar.isNull());
        EXPECT_GT(withBar.outline, 0);
        EXPECT_LE(withBar.outline, side / 16);
    }
    EXPECT_TRUE(TrayIcon::layout(0, true).label.isEmpty());
    EXPECT_TRUE(TrayIcon::layout(NAN, true).label.isEmpty());
}

TEST(TrayIcon, ReadsOnDarkAndLightPanelsInAnyInk) {
    test::qtTestApplication();
    const KVXItemSummary withLevel{"CPU", "42%", 0.42, "Processor: 42 %"};
    const KVXItemSummary withValue{"NET", "1.2M", std::nullopt, "Network: ..."};
    for (const double side : {16.0, 22.0}) {
        // Ink of either lightness on a dark, a light and a middle panel: the
        // outline carries the icon where the ink is the panel's own colour.
        for (const QColor& panel : {QColor(0x20, 0x20, 0x22), QColor(0xf2, 0xf2, 0xf0), QColor(0x80, 0x80, 0x80)}) {
            for (const QColor& ink : {QColor(Qt::white), QColor(Qt::black)}) {
                for (const KVXItemSummary& summary : {withLevel, withValue}) {
                    SCOPED_TRACE(testing::Message() << side << " " << panel.name().toStdString() << " "
                                                    << ink.name().toStdString() << " " << summary.label);
                    const QImage icon = TrayIcon::render(summary, side, 1, ink, false);
                    ASSERT_EQ(icon.size(), QSize(int(side), int(side)));
                    const QImage screen = onPanel(icon, panel);
                    const TrayIcon::Layout parts = TrayIcon::layout(side, summary.level.has_value());
                    // Enough of the name and of what is below it stands out
                    // to be read, whatever ink meets whatever panel.
                    const int labelPixels = standingOut(screen, panel, parts.label.toAlignedRect());
                    const QRect lower = (summary.level ? parts.bar : parts.value).toAlignedRect();
                    EXPECT_GE(labelPixels, int(side * 1.5));
                    EXPECT_GE(standingOut(screen, panel, lower), int(side));
                }
            }
        }
    }
}

TEST(TrayIcon, TheBarFillsWithTheLevel) {
    test::qtTestApplication();
    const QColor panel(0x20, 0x20, 0x22);
    const auto inkInBar = [&](double level) {
        const QImage icon = TrayIcon::render({"MEM", "", level, ""}, 22, 1, Qt::white, false);
        const QRect bar = TrayIcon::layout(22, true).bar.toAlignedRect().adjusted(2, 2, -2, -2);
        int lit = 0;
        const QImage screen = onPanel(icon, panel);
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            for (int x = bar.left(); x <= bar.right(); ++x) lit += luminance(screen.pixel(x, y)) > 0.5;
        return lit;
    };
    EXPECT_EQ(inkInBar(0), 0);
    EXPECT_LT(inkInBar(0.25), inkInBar(0.75));
    EXPECT_EQ(inkInBar(1.5), inkInBar(1));  // clamped
    EXPECT_GT(inkInBar(1), 0);
}
