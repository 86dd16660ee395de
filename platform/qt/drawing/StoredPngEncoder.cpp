#include "platform/qt/drawing/StoredPngEncoder.h"

#include <zlib.h>

#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace vantrel {

namespace {

// zlib's checksums: CRC-32 for the chunks, Adler-32 for the zlib stream.
std::uint32_t crc(const char* data, qsizetype size) {
    return static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

void appendBigEndian(QByteArray& out, std::uint32_t value) {
    out.append(static_cast<char>(value >> 24));
    out.append(static_cast<char>(value >> 16));
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value));
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, crc(out.constData() + start, out.size() - start));
}

}  // namespace

QByteArray encodeStoredPng(const QImage& image) {
    if (image.isNull()) return {};
    // Straight (not premultiplied) ARGB: a no-op for images already in it.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width(), height = argb.height();
    const qsizetype rowBytes = static_cast<qsizetype>(width) * 4;

    // The raw data: per row a filter byte (0, none) and the row's pixels as
    // R, G, B, A bytes.
    QByteArray raw((rowBytes + 1) * height, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    for (int y = 0; y < height; ++y) {
        *out++ = 0;
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x, out += 4) {
            // 0xAARRGGBB turned into 0xRRGGBBAA, stored most significant byte first.
            const QRgb pixel = line[x];
            qToBigEndian<quint32>((pixel << 8) | (pixel >> 24), out);
        }
    }

    // A zlib stream of stored deflate blocks of at most 65535 bytes each.
    QByteArray zlib;
    const qsizetype blocks = raw.isEmpty() ? 1 : (raw.size() + 65534) / 65535;
    zlib.reserve(2 + raw.size() + blocks * 5 + 4);
    zlib.append(static_cast<char>(0x78));
    zlib.append(static_cast<char>(0x01));
    uLong adler = ::adler32(0, nullptr, 0);
    for (qsizetype offset = 0, block = 0; block < blocks; ++block) {
        const auto length = static_cast<std::uint16_t>(std::min<qsizetype>(65535, raw.size() - offset));
        zlib.append(static_cast<char>(block + 1 == blocks ? 1 : 0));  // final block flag, type "stored"
        zlib.append(static_cast<char>(length & 0xFF));
        zlib.append(static_cast<char>(length >> 8));
        const auto inverse = static_cast<std::uint16_t>(~length);
        zlib.append(static_cast<char>(inverse & 0xFF));
        zlib.append(static_cast<char>(inverse >> 8));
        zlib.append(raw.constData() + offset, length);
        adler = ::adler32(adler, reinterpret_cast<const Bytef*>(raw.constData() + offset), length);
        offset += length;
    }
    appendBigEndian(zlib, static_cast<std::uint32_t>(adler));

    QByteArray header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.append(static_cast<char>(8));  // bits per sample
    header.append(static_cast<char>(6));  // colour type: RGBA
    header.append(3, '\0');               // deflate, adaptive filtering, no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(8 + 25 + zlib.size() + 12 + 12);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace vantrel
