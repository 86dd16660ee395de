// Stored PNG files decode, with any PNG reader, to exactly the image encoded.

#include "platform/qt/drawing/StoredPngEncoder.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

// The cases cover a single pixel, a single column, a status-bar strip, and an image big enough to
// need two stored blocks. Every channel, alpha included, is derived from the coordinates, so a
// swapped channel, a lost or shifted row, or premultiplied output would change the decoded image.
TEST(StoredPngEncoder, DecodesToTheSamePixels) {
    test::qtTestApplication();
    struct Case {
        const char* label;
        int width;
        int height;
    };
    // 300 x 60 pixels need two stored blocks (more than 65535 bytes of rows).
    const Case cases[] = {{"one pixel", 1, 1}, {"strip", 337, 22}, {"two blocks", 300, 60}, {"one column", 1, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QImage image(c.width, c.height, QImage::Format_ARGB32);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.setPixel(x, y, qRgba((x * 7) & 0xFF, (y * 13) & 0xFF, (x + y) & 0xFF, (x * y + 40) & 0xFF));
        const QByteArray png = encodeStoredPng(image);
        // The output must begin with the PNG file signature before any reader accepts it.
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
        // Both sides are compared in ARGB32 because the loader may pick another format for the
        // decoded image.
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image);
    }
}

// A premultiplied image must come out with the same straight-alpha colours Qt produces when it
// converts the image itself. A null image encodes to an empty array.
TEST(StoredPngEncoder, PremultipliedImagesComeOutStraight) {
    test::qtTestApplication();
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 100, 50, 128));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(encodeStoredPng(image), "PNG"));
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(encodeStoredPng(QImage()).isEmpty());
}
