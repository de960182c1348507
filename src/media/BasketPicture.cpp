#include "media/BasketPicture.h"

#include "base/Errors.h"
#include "base/RegularFile.h"

#include <QList>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace media {

namespace {

QString invalidBitmap()
{
    return QStringLiteral("ビットマップイメージが不正です");
}

template <typename T> T readLE(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

/// The i-th of 4-bit values stored two to a byte, the first in the high half,
/// from the byte that holds it.
uchar nibble(quint8 pair, qint64 i)
{
    return i % 2 == 0 ? pair >> 4 : pair & 0x0f;
}

// The bitmaps are decoded here, from the file's bytes alone, into a picture
// every pixel of which is written from them; a file that leaves any pixel
// undetermined is refused. The kinds taken and the way each is drawn are the
// ones the game has always shown: Windows' headers of 40, 108 and 124 bytes,
// OS/2's of 12 and 64 bytes; 1, 4 and 8 bits a pixel with a colour table, 16,
// 24 and 32 bits with or without colour masks; 8- and 4-bit run-length coding.

constexpr qint64 kFileHeader = 14;

enum class Coding { Rows, Rle8, Rle4 };

/// One colour channel of a 16- or 32-bit pixel: its bits moved down and
/// multiplied up to 8 bits by 256 over its number of levels, so that five
/// bits reach 248 at most and a channel of more than eight bits reads as 0.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 scale = 0;

    int of(quint32 pixel) const { return int((((pixel & mask) >> shift) * scale) & 0xff); }
};

std::optional<Channel> channelOf(quint32 mask)
{
    Channel channel;
    channel.mask = mask;
    while (mask != 0 && (mask & 1) == 0) {
        ++channel.shift;
        mask >>= 1;
    }
    if (mask == 0xffffffff) // its levels do not fit in 32 bits
        return std::nullopt;
    channel.scale = 256 / (mask + 1);
    return channel;
}

/// What the headers say, checked against the file's size.
struct Header {
    int width = 0;
    int height = 0; // rows, whichever way they run
    bool topDown = false;
    int bitCount = 0;
    Coding coding = Coding::Rows;
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> colours; // at 8 bits a pixel or fewer
    Channel red, green, blue, alpha; // at more
    qint64 pixels = 0; // where the pixels start
    qint32 dotsPerMeterX = 0;
    qint32 dotsPerMeterY = 0;
};

std::optional<Header> headerOf(const QByteArray &bytes)
{
    if (bytes.size() < kFileHeader + 4 || !bytes.startsWith("BM"))
        return std::nullopt;
    // OS/2's 64-byte header begins as Windows' 40-byte one; the rest of it
    // says nothing about the pixels.
    const qint32 infoSize = readLE<qint32>(bytes, 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 64 && infoSize != 108 && infoSize != 124)
        return std::nullopt;
    if (bytes.size() < kFileHeader + infoSize)
        return std::nullopt;

    Header header;
    qint64 width = 0;
    qint32 height = 0;
    qint16 planes = 0;
    qint32 compression = 0;
    qint32 colours = 0;
    qint64 colourBytes = 4;
    if (infoSize == 12) {
        width = readLE<qint16>(bytes, 18);
        height = readLE<qint16>(bytes, 20);
        planes = readLE<qint16>(bytes, 22);
        header.bitCount = readLE<qint16>(bytes, 24);
        colourBytes = 3;
    } else {
        width = readLE<qint32>(bytes, 18);
        height = readLE<qint32>(bytes, 22);
        planes = readLE<qint16>(bytes, 26);
        header.bitCount = readLE<qint16>(bytes, 28);
        compression = readLE<qint32>(bytes, 30);
        header.dotsPerMeterX = readLE<qint32>(bytes, 38);
        header.dotsPerMeterY = readLE<qint32>(bytes, 42);
        colours = readLE<qint32>(bytes, 46);
    }
    if (planes != 1 || height == 0 || height == INT_MIN)
        return std::nullopt;
    if (width < 1 || width > kMaxPictureSide || qAbs(height) > kMaxPictureSide)
        return std::nullopt;
    header.width = int(width);
    header.height = qAbs(height);
    header.topDown = height < 0;

    const int bits = header.bitCount;
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return std::nullopt;
    }
    constexpr qint32 rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3;
    if (compression == rle8 && bits == 8)
        header.coding = Coding::Rle8;
    else if (compression == rle4 && bits == 4)
        header.coding = Coding::Rle4;
    else if (compression != rgb && !(compression == bitfields && (bits == 16 || bits == 32)))
        return std::nullopt;

    // The colour masks are in a header of 108 bytes or more, else they follow
    // it; the colour table follows the header or the masks.
    qint64 at = kFileHeader + infoSize;
    quint32 masks[4] = {}; // red, green, blue, alpha
    if (infoSize >= 108) {
        for (int i = 0; i < 4; ++i)
            masks[i] = readLE<quint32>(bytes, kFileHeader + 40 + 4 * i);
    } else if (compression == bitfields) {
        if (bytes.size() - at < 12)
            return std::nullopt;
        for (int i = 0; i < 3; ++i)
            masks[i] = readLE<quint32>(bytes, at + 4 * i);
        at += 12;
    }

    if (bits <= 8) {
        const qint64 count = colours != 0 ? colours : qint64(1) << bits;
        if (count < 1 || count > 256)
            return std::nullopt;
        // A table that ends where the file does leaves no pixels.
        if (count * colourBytes >= bytes.size() - at)
            return std::nullopt;
        header.colours.reserve(count);
        for (qint64 i = 0; i < count; ++i, at += colourBytes) {
            const auto *entry = reinterpret_cast<const uchar *>(bytes.constData() + at);
            header.colours.append(qRgb(entry[2], entry[1], entry[0]));
        }
        header.format = bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
    } else {
        // Without masks, 16 bits are five to a colour and the header's masks,
        // if it has any, are not looked at: but for an alpha mask of the top
        // byte of 32, which gives the pixels their transparency.
        if (compression != bitfields) {
            masks[3] = bits == 32 && masks[3] == 0xff000000 ? masks[3] : 0;
            if (bits == 16) {
                masks[0] = 0x7c00;
                masks[1] = 0x03e0;
                masks[2] = 0x001f;
            } else {
                masks[0] = 0x00ff0000;
                masks[1] = 0x0000ff00;
                masks[2] = 0x000000ff;
            }
        }
        const std::optional<Channel> channels[4] = {channelOf(masks[0]), channelOf(masks[1]),
                                                    channelOf(masks[2]), channelOf(masks[3])};
        for (const std::optional<Channel> &channel : channels) {
            if (!channel)
                return std::nullopt;
        }
        header.red = *channels[0];
        header.green = *channels[1];
        header.blue = *channels[2];
        header.alpha = *channels[3];
        header.format = masks[3] != 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    }
    // The pixels start where the file header says, unless that is within the
    // headers or the colour table: they then start right after them.
    const quint32 offset = readLE<quint32>(bytes, 10);
    if (offset > quint64(bytes.size()))
        return std::nullopt;
    header.pixels = std::max<qint64>(offset, at);
    return header;
}

/// Rows stored one after the other, each padded to 4 bytes, the bottom row
/// first (the top one when the header says so; the picture is turned over
/// once decoded). Every row must be in the file.
bool decodeRows(const QByteArray &bytes, const Header &header, QImage &image)
{
    const qint64 width = header.width;
    const qint64 stride = (width * header.bitCount + 31) / 32 * 4;
    if (header.height * stride > bytes.size() - header.pixels)
        return false;
    for (int row = 0; row < header.height; ++row) {
        const auto *from =
            reinterpret_cast<const uchar *>(bytes.constData()) + header.pixels + row * stride;
        uchar *to = image.scanLine(header.height - 1 - row);
        switch (header.bitCount) {
        case 1:
        case 8: std::memcpy(to, from, std::size_t(stride)); break;
        case 4:
            for (qint64 x = 0; x < width; ++x)
                to[x] = nibble(from[x / 2], x);
            std::fill(to + width, to + image.bytesPerLine(), 0);
            break;
        default: {
            const qint64 pixelBytes = header.bitCount / 8;
            auto *out = reinterpret_cast<QRgb *>(to);
            const bool transparent = header.format == QImage::Format_ARGB32;
            for (qint64 x = 0; x < width; ++x, from += pixelBytes) {
                quint32 pixel = from[0] | quint32(from[1]) << 8;
                if (pixelBytes > 2)
                    pixel |= quint32(from[2]) << 16;
                if (pixelBytes > 3)
                    pixel |= quint32(from[3]) << 24;
                out[x] = qRgba(header.red.of(pixel), header.green.of(pixel), header.blue.of(pixel),
                               transparent ? header.alpha.of(pixel) : 0xff);
            }
        }
        }
    }
    return true;
}

/// Which bytes of a picture's memory have been written.
class Written {
public:
    explicit Written(qint64 bytes) : words_(std::size_t((bytes + 63) / 64)) { }
    void add(qint64 from, qint64 to)
    {
        eachWord(from, to, [this](qint64 word, quint64 mask) {
            words_[std::size_t(word)] |= mask;
            return true;
        });
    }
    bool all(qint64 from, qint64 to) const
    {
        return eachWord(from, to, [this](qint64 word, quint64 mask) {
            return (words_[std::size_t(word)] & mask) == mask;
        });
    }

private:
    template <typename Visit> static bool eachWord(qint64 from, qint64 to, Visit visit)
    {
        while (from < to) {
            const qint64 bit = from % 64;
            const qint64 count = std::min<qint64>(64 - bit, to - from);
            const quint64 ones = count == 64 ? ~quint64(0) : (quint64(1) << count) - 1;
            if (!visit(from / 64, ones << bit))
                return false;
            from += count;
        }
        return true;
    }

    std::vector<quint64> words_;
};

/// A run-length stream, decoded into the 8-bit picture's memory as a run of
/// the stream takes it: from the bottom line up, a run going on past the end
/// of its line into the memory of the next (down to the end of the bottom
/// line, never further), a jump or a line's end moving on to where it says.
/// Every pixel must be written; a run whose bytes the file does not hold is
/// refused.
bool decodeRuns(const QByteArray &bytes, const Header &header, QImage &image)
{
    const bool rle4 = header.coding == Coding::Rle4;
    const qint64 width = header.width;
    const qint64 height = header.height;
    const qint64 line = image.bytesPerLine();
    uchar *const data = image.bits();
    const auto *const file = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    Written written(height * line);

    qint64 at = header.pixels;
    const auto take = [&](quint8 &byte) {
        if (at >= size)
            return false;
        byte = file[at++];
        return true;
    };

    qint64 x = 0;
    qint64 y = 0;
    qint64 p = (height - 1) * line;
    const qint64 end = p + width;
    quint8 code = 0;
    while (y < height && take(code)) {
        qint64 count = 0;
        if (code != 0) { // one value repeated
            count = std::min<qint64>(code, end - p);
            quint8 value = 0;
            if (!take(value))
                return false;
            if (rle4) {
                for (qint64 i = 0; i < count; ++i)
                    data[p + i] = nibble(value, i);
            } else {
                std::memset(data + p, value, std::size_t(count));
            }
        } else if (!take(code) || code == 1) {
            break; // the end of the picture
        } else if (code == 0) { // the end of a line
            x = 0;
            ++y;
            p = (height - y - 1) * line;
            continue;
        } else if (code == 2) { // a jump right and up
            quint8 right = 0;
            quint8 up = 0;
            if (!take(right) || !take(up))
                return false;
            x = std::min<qint64>(x + right, width - 1);
            y = std::min<qint64>(y + up, height - 1);
            p = (height - y - 1) * line + x;
            continue;
        } else { // values given one by one, padded to a 16-bit word
            count = std::min<qint64>(code, end - p);
            const qint64 stored = rle4 ? (count + 1) / 2 : count;
            if (size - at < stored)
                return false;
            if (rle4) {
                for (qint64 i = 0; i < count; ++i)
                    data[p + i] = nibble(file[at + i / 2], i);
            } else {
                std::memcpy(data + p, file + at, std::size_t(count));
            }
            at += stored;
            const bool pad = rle4 ? (((count & 3) + 1) & 2) != 0 : (count & 1) != 0;
            if (pad && at < size)
                ++at;
        }
        written.add(p, p + count);
        p += count;
        x += count;
    }
    for (qint64 row = 0; row < height; ++row) {
        if (!written.all(row * line, row * line + width))
            return false;
    }
    return true;
}

} // namespace

QImage DecodeBitmap(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    const std::optional<Header> header = headerOf(bytes);
    if (!header)
        throw EInvalidGraphic(invalidBitmap());
    QImage image(header->width, header->height, header->format);
    if (image.isNull())
        throw EInvalidGraphic(invalidBitmap());
    image.setDotsPerMeterX(header->dotsPerMeterX);
    image.setDotsPerMeterY(header->dotsPerMeterY);
    if (!header->colours.isEmpty()) {
        // A one-bit picture's table longer than two colours keeps its length
        // but no colour past the second.
        const qsizetype count = header->colours.size();
        image.setColorCount(int(count));
        for (qsizetype i = 0; i < std::min<qsizetype>(count, 1 << image.depth()); ++i)
            image.setColor(int(i), header->colours[i]);
    }
    if (header->coding == Coding::Rows) {
        if (!decodeRows(bytes, *header, image))
            throw EInvalidGraphic(invalidBitmap());
    } else {
        // The padding at the lines' ends, which a run may or may not reach.
        for (int row = 0; row < image.height(); ++row)
            std::fill(image.scanLine(row) + image.width(),
                      image.scanLine(row) + image.bytesPerLine(), 0);
        if (!decodeRuns(bytes, *header, image))
            throw EInvalidGraphic(invalidBitmap());
    }
    // A one-bit picture of two colours keeps the lighter as colour 0, as it
    // always has; the pixels show the same colours either way.
    if (image.format() == QImage::Format_Mono && image.colorCount() == 2 &&
        qGray(image.color(0)) < qGray(image.color(1))) {
        for (int row = 0; row < image.height(); ++row) {
            uchar *line = image.scanLine(row);
            for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
                line[i] = uchar(~line[i]);
        }
        const QRgb first = image.color(0);
        image.setColor(0, image.color(1));
        image.setColor(1, first);
    }
    if (header->topDown) {
        for (int row = 0; row < image.height() / 2; ++row) {
            uchar *top = image.scanLine(row);
            std::swap_ranges(top, top + image.bytesPerLine(),
                             image.scanLine(image.height() - 1 - row));
        }
    }
    return image;
}

QImage LoadPicture(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > slash ? fileName.mid(dot + 1) : QString();
    const QString lower = extension.toLower();
    if (lower != QLatin1String("bmp") && lower != QLatin1String("ico") &&
        lower != QLatin1String("wmf") && lower != QLatin1String("emf")) {
        throw EInvalidGraphic(
            QStringLiteral("拡張子 .%1 の画像形式は処理できません").arg(extension));
    }

    const tk::ReadResult file = tk::ReadRegularFile(fileName, kMaxPictureFileBytes);
    if (!file.bytes) {
        if (file.refusal == tk::ReadRefusal::TooLarge)
            throw EInvalidGraphic(invalidBitmap());
        throw EFOpenError(cannotOpenFile(fileName));
    }
    const QByteArray &bytes = *file.bytes;
    if (bytes.isEmpty())
        return QImage();
    if (lower == QLatin1String("bmp"))
        return DecodeBitmap(bytes);
    // Icons and metafiles are never shown by the game; an icon is still decoded.
    QImage image;
    if (lower != QLatin1String("ico") || !image.loadFromData(bytes, "ICO") ||
        image.width() > kMaxPictureSide || image.height() > kMaxPictureSide)
        throw EInvalidGraphic(invalidBitmap());
    return image;
}

} // namespace media
