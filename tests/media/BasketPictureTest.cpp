// Reading the basket pictures: good bitmaps in the formats Windows, OS/2 and
// ImageMagick write, and every kind of bad file a player's folder may hold.

#include "media/BasketPicture.h"
#include "base/Errors.h"
#include "tests/RootOnly.h"
#include "tests/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class InTempDir : public ::testing::Test {
protected:
    InTempDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InTempDir() override { QDir::setCurrent(previous_); }

    static void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray bitmap(int width, int height, QImage::Format format)
    {
        QImage image(width, height, format);
        if (format == QImage::Format_Indexed8) {
            image.setColorCount(256);
            for (int i = 0; i < 256; ++i)
                image.setColor(i, qRgb(i, 255 - i, 0));
            image.fill(7);
        } else {
            image.fill(qRgb(10, 20, 30));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

QByteArray le16(quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 2);
}

QByteArray le32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes += char(value);
    return bytes;
}

/// Colour i of the colour tables below; all 256 differ.
QRgb colour(int i)
{
    return qRgb((i * 5) & 255, 255 - i, (i * 16) & 255);
}

/// A colour table of count entries as stored: blue, green, red and, but in
/// the OS/2 header's table, a fourth byte.
QByteArray colourTable(int count, int entryBytes = 4)
{
    QByteArray table;
    for (int i = 0; i < count; ++i) {
        const QRgb c = colour(i);
        table += bytesOf({qBlue(c), qGreen(c), qRed(c), 0}).left(entryBytes);
    }
    return table;
}

/// A BMP file put together field by field, for the kinds of file no writer at
/// hand makes and for damaged and forged ones.
struct Bmp {
    Bmp(qint32 width, qint32 height, quint16 bitCount)
        : width(width), height(height), bitCount(bitCount)
    {
    }

    qint32 infoSize = 40;
    qint32 width;
    qint32 height;
    quint16 bitCount;
    quint32 compression = 0;
    quint32 colourCount = 0; // as the header gives it
    QByteArray masks; // red, green, blue (and alpha): after a 40-byte header, in a longer one
    QByteArray colours; // the colour table as stored
    QByteArray gap; // between the colour table and the pixels
    QByteArray pixels;

    QByteArray bytes() const
    {
        QByteArray info;
        QByteArray afterInfo = masks;
        if (infoSize == 12) {
            info =
                le32(12) + le16(quint16(width)) + le16(quint16(height)) + le16(1) + le16(bitCount);
        } else {
            info = le32(quint32(infoSize)) + le32(quint32(width)) + le32(quint32(height)) +
                le16(1) + le16(bitCount) + le32(compression) + le32(quint32(pixels.size())) +
                le32(2835) + le32(2835) + le32(colourCount) + le32(0);
            if (infoSize >= 108) {
                info += masks;
                afterInfo.clear();
            }
            info += QByteArray(infoSize - info.size(), '\0');
        }
        const QByteArray beforePixels = info + afterInfo + colours + gap;
        const quint32 offset = quint32(14 + beforePixels.size());
        return "BM" + le32(quint32(offset + pixels.size())) + le32(0) + le32(offset) +
            beforePixels + pixels;
    }
};

// Good files of each kind, small enough to know every pixel. Rows are stored
// bottom first unless the height is negative, each padded to 4 bytes.

/// A picture of colour indexes into a table of count colours.
Bmp indexed(qint32 width, qint32 height, quint16 bitCount, int count, const QByteArray &pixels)
{
    Bmp bmp(width, height, bitCount);
    bmp.colourCount = quint32(count);
    bmp.colours = colourTable(count);
    bmp.pixels = pixels;
    return bmp;
}

QByteArray oneBit()
{
    return indexed(10, 2, 1, 2, bytesOf({0x80, 0x40, 0, 0, 0x7f, 0x80, 0, 0})).bytes();
}

QByteArray fourBit()
{
    return indexed(5, 2, 4, 16, bytesOf({0x12, 0x34, 0x50, 0, 0xfe, 0xdc, 0xb0, 0})).bytes();
}

QByteArray eightBitTopDown()
{
    return indexed(3, -2, 8, 16, bytesOf({1, 2, 3, 0, 4, 5, 6, 0})).bytes();
}

QByteArray twentyFourBitTopDown()
{
    Bmp bmp(2, -2, 24);
    bmp.pixels = bytesOf({30, 20, 10, 60, 50, 40, 0, 0, 90, 80, 70, 120, 110, 100, 0, 0});
    return bmp.bytes();
}

/// One pixel at 24 bits after an info header of the given size.
QByteArray twentyFourBitPixel(qint32 infoSize)
{
    Bmp bmp(1, 1, 24);
    bmp.infoSize = infoSize;
    bmp.pixels = bytesOf({30, 20, 10, 0});
    return bmp.bytes();
}

/// A picture whose pixels hold their colours in bit fields the masks give.
Bmp bitFields(qint32 width, quint16 bitCount, const QByteArray &masks, const QByteArray &pixels)
{
    Bmp bmp(width, 1, bitCount);
    bmp.compression = 3;
    bmp.masks = masks;
    bmp.pixels = pixels;
    return bmp;
}

QByteArray thirtyTwoBitFields()
{
    // The masks in an order of their own: red in the lowest byte.
    return bitFields(2, 32, le32(0x000000ff) + le32(0x0000ff00) + le32(0x00ff0000),
                     bytesOf({0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0}))
        .bytes();
}

QByteArray thirtyTwoBitAlphaVersion5()
{
    Bmp bmp =
        bitFields(1, 32, le32(0x00ff0000) + le32(0x0000ff00) + le32(0x000000ff) + le32(0xff000000),
                  bytesOf({0x33, 0x22, 0x11, 0x80}));
    bmp.infoSize = 124;
    return bmp.bytes();
}

QByteArray sixteenBit565()
{
    return bitFields(2, 16, le32(0xf800) + le32(0x07e0) + le32(0x001f), le16(0xf800) + le16(0x07e0))
        .bytes();
}

QByteArray sixteenBit555()
{
    Bmp bmp(2, 1, 16);
    bmp.pixels = le16(0x7c00) + le16(0x001f);
    return bmp.bytes();
}

/// 32 bits without masks, in a header whose alpha mask is the top byte: the
/// pixels keep their transparency.
QByteArray thirtyTwoBitAlphaWithoutMasks()
{
    Bmp bmp(2, 1, 32);
    bmp.infoSize = 108;
    bmp.masks = le32(0x000000ff) + le32(0x0000ff00) + le32(0x00ff0000) + le32(0xff000000);
    bmp.pixels = bytesOf({0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0});
    return bmp.bytes();
}

QByteArray runLength(quint16 bitCount, int width, int height, const QByteArray &stream)
{
    Bmp bmp = indexed(width, height, bitCount, 16, stream);
    bmp.compression = bitCount == 8 ? 1 : 2;
    return bmp.bytes();
}

// As ImageMagick writes them: runs of one value, each line ended, the picture
// ended after the last.
QByteArray rle8()
{
    return runLength(8, 5, 2, bytesOf({5, 1, 0, 0, 2, 3, 3, 4, 0, 0, 0, 1}));
}

// Values one by one, padded to a 16-bit word, then a run.
QByteArray rle8OneByOne()
{
    return runLength(8, 5, 1, bytesOf({0, 3, 7, 8, 9, 0, 2, 10, 0, 1}));
}

// A run longer than its line goes on into the next line's memory, here the
// line below, which the stream gave first.
QByteArray rle8RunIntoTheNextLine()
{
    return runLength(8, 3, 2, bytesOf({3, 1, 0, 0, 7, 5, 0, 1}));
}

QByteArray rle8TopDown()
{
    return runLength(8, 3, -2, bytesOf({3, 1, 0, 0, 3, 2, 0, 1}));
}

QByteArray rle4()
{
    return runLength(4, 6, 2, bytesOf({6, 0x12, 0, 0, 0, 3, 0x34, 0x50, 3, 0x67, 0, 1}));
}

QByteArray os2EightBit()
{
    Bmp bmp(3, 2, 8);
    bmp.infoSize = 12;
    bmp.colours = colourTable(256, 3);
    bmp.pixels = bytesOf({1, 2, 3, 0, 4, 5, 6, 0});
    return bmp.bytes();
}

QByteArray eightBitAfterAGap()
{
    Bmp bmp = indexed(2, 1, 8, 4, bytesOf({1, 2, 0, 0}));
    bmp.gap = QByteArray(6, '\x03');
    return bmp.bytes();
}

/// A picture one bit deep of the given size, all of colour 1.
QByteArray oneBitOfSize(int width, int height)
{
    const QByteArray rows(qsizetype(height) * ((width + 31) / 32 * 4), '\xff');
    return indexed(width, height, 1, 2, rows).bytes();
}

/// Sets a 32-bit field of a file.
QByteArray withField(QByteArray bytes, qsizetype offset, quint32 value)
{
    bytes.replace(offset, 4, le32(value));
    return bytes;
}

using Probes = std::vector<std::pair<QPoint, QRgb>>;

/// The colour a picture should have at x, y.
std::pair<QPoint, QRgb> at(int x, int y, QRgb rgb)
{
    return {QPoint(x, y), rgb};
}

/// Whether two pictures are the same to the pixel: size, format, colour table,
/// transparency and every pixel's value, a colour index or a colour.
::testing::AssertionResult samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return ::testing::AssertionFailure() << "another size or format";
    if (a.colorTable() != b.colorTable() || a.hasAlphaChannel() != b.hasAlphaChannel())
        return ::testing::AssertionFailure() << "other colours";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool same = a.colorCount() != 0
                ? a.pixelIndex(x, y) == b.pixelIndex(x, y)
                : reinterpret_cast<const QRgb *>(a.constScanLine(y))[x] ==
                    reinterpret_cast<const QRgb *>(b.constScanLine(y))[x];
            if (!same)
                return ::testing::AssertionFailure() << "another pixel at " << x << "," << y;
        }
    }
    return ::testing::AssertionSuccess();
}

// The basket pictures were shown as Qt 6.4's own reader read them; the files
// the decoder takes are pinned to that. Where that reader is at hand, each
// good file is compared with it. Other releases of Qt may read some kinds
// otherwise; the probes and the seeds' pixel sums pin those everywhere. The
// comparison is built against that release only: elsewhere it would have
// nothing to hold the decoder to, and a test that skips fails the run.
#define POTERIN_COMPARE_WITH_QT (QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0))

#if POTERIN_COMPARE_WITH_QT
QImage readByQt(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "BMP");
    return reader.read();
}
#endif

struct GoodCase {
    const char *label;
    std::function<QByteArray()> bytes;
    QSize size;
    Probes probes;
};

void PrintTo(const GoodCase &c, std::ostream *os)
{
    *os << c.label;
}

class GoodPictures : public InTempDir, public ::testing::WithParamInterface<GoodCase> { };

TEST_P(GoodPictures, ReadAtTheirSizeWithTheirColours)
{
    const GoodCase &c = GetParam();
    write(QStringLiteral("kago.bmp"), c.bytes());
    const QImage picture = media::LoadPicture(QStringLiteral("kago.bmp"));
    ASSERT_EQ(picture.size(), c.size);
    for (const auto &[point, rgb] : c.probes) {
        EXPECT_EQ(picture.pixel(point), rgb)
            << "at " << point.x() << "," << point.y() << ": " << std::hex << picture.pixel(point);
    }
}

#if POTERIN_COMPARE_WITH_QT
TEST_P(GoodPictures, ReadAsQt64ReadThem)
{
    const QByteArray bytes = GetParam().bytes();
    EXPECT_TRUE(samePixels(media::DecodeBitmap(bytes), readByQt(bytes)));
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Kinds, GoodPictures,
    ::testing::Values(
        GoodCase{"one_bit", oneBit, QSize(10, 2),
                 Probes{at(0, 1, colour(1)), at(1, 1, colour(0)), at(9, 1, colour(1)),
                        at(0, 0, colour(0)), at(8, 0, colour(1)), at(9, 0, colour(0))}},
        GoodCase{"four_bit", fourBit, QSize(5, 2),
                 Probes{at(0, 1, colour(1)), at(4, 1, colour(5)), at(0, 0, colour(15)),
                        at(4, 0, colour(11))}},
        GoodCase{"eight_bit_top_down", eightBitTopDown, QSize(3, 2),
                 Probes{at(0, 0, colour(1)), at(2, 0, colour(3)), at(2, 1, colour(6))}},
        GoodCase{"twenty_four_bit_top_down", twentyFourBitTopDown, QSize(2, 2),
                 Probes{at(0, 0, qRgb(10, 20, 30)), at(1, 0, qRgb(40, 50, 60)),
                        at(1, 1, qRgb(100, 110, 120))}},
        GoodCase{"twenty_four_bit_version_4_header", [] { return twentyFourBitPixel(108); },
                 QSize(1, 1), Probes{at(0, 0, qRgb(10, 20, 30))}},
        GoodCase{"thirty_two_bit_fields", thirtyTwoBitFields, QSize(2, 1),
                 Probes{at(0, 0, qRgb(0x11, 0x22, 0x33)), at(1, 0, qRgb(0x44, 0x55, 0x66))}},
        GoodCase{"thirty_two_bit_alpha_version_5_header", thirtyTwoBitAlphaVersion5, QSize(1, 1),
                 Probes{at(0, 0, qRgba(0x11, 0x22, 0x33, 0x80))}},
        GoodCase{"thirty_two_bit_alpha_without_masks", thirtyTwoBitAlphaWithoutMasks,
                 QSize(2, 1),
                 Probes{at(0, 0, qRgba(0x11, 0x22, 0x33, 0x80)),
                        at(1, 0, qRgba(0x44, 0x55, 0x66, 0))}},
        GoodCase{"sixteen_bit_565_fields", sixteenBit565, QSize(2, 1),
                 Probes{at(0, 0, qRgb(248, 0, 0)), at(1, 0, qRgb(0, 252, 0))}},
        GoodCase{"sixteen_bit_555", sixteenBit555, QSize(2, 1),
                 Probes{at(0, 0, qRgb(248, 0, 0)), at(1, 0, qRgb(0, 0, 248))}},
        GoodCase{"rle8_as_imagemagick_writes", rle8, QSize(5, 2),
                 Probes{at(0, 1, colour(1)), at(4, 1, colour(1)), at(1, 0, colour(3)),
                        at(2, 0, colour(4)), at(4, 0, colour(4))}},
        GoodCase{"rle8_values_one_by_one", rle8OneByOne, QSize(5, 1),
                 Probes{at(0, 0, colour(7)), at(2, 0, colour(9)), at(3, 0, colour(10)),
                        at(4, 0, colour(10))}},
        GoodCase{"rle8_run_into_the_next_line", rle8RunIntoTheNextLine, QSize(3, 2),
                 Probes{at(0, 0, colour(5)), at(2, 0, colour(5)), at(0, 1, colour(5)),
                        at(2, 1, colour(5))}},
        GoodCase{"rle8_top_down", rle8TopDown, QSize(3, 2),
                 Probes{at(0, 0, colour(1)), at(2, 0, colour(1)), at(0, 1, colour(2))}},
        GoodCase{"rle4", rle4, QSize(6, 2),
                 Probes{at(0, 1, colour(1)), at(1, 1, colour(2)), at(5, 1, colour(2)),
                        at(0, 0, colour(3)), at(2, 0, colour(5)), at(3, 0, colour(6)),
                        at(4, 0, colour(7)), at(5, 0, colour(6))}},
        GoodCase{"os2_eight_bit", os2EightBit, QSize(3, 2),
                 Probes{at(0, 1, colour(1)), at(2, 1, colour(3)), at(0, 0, colour(4)),
                        at(2, 0, colour(6))}},
        GoodCase{"os2_twenty_four_bit", [] { return twentyFourBitPixel(12); }, QSize(1, 1),
                 Probes{at(0, 0, qRgb(10, 20, 30))}},
        GoodCase{"pixels_after_a_gap", eightBitAfterAGap, QSize(2, 1),
                 Probes{at(0, 0, colour(1)), at(1, 0, colour(2))}},
        // The pixels then start at the end of the colour table.
        GoodCase{"pixel_offset_within_the_colour_table",
                 [] { return withField(eightBitTopDown(), 10, 54); }, QSize(3, 2),
                 Probes{at(0, 0, colour(1)), at(2, 1, colour(6))}},
        GoodCase{"widest", [] { return oneBitOfSize(media::kMaxPictureSide, 1); },
                 QSize(media::kMaxPictureSide, 1),
                 Probes{at(media::kMaxPictureSide - 1, 0, colour(1))}},
        GoodCase{"tallest", [] { return oneBitOfSize(1, media::kMaxPictureSide); },
                 QSize(1, media::kMaxPictureSide),
                 Probes{at(0, media::kMaxPictureSide - 1, colour(1))}}),
    [](const auto &info) { return std::string(info.param.label); });

using Pictures = InTempDir;

TEST_F(Pictures, ReadsEightBitAndTwentyFourBitBitmapsAtTheirSize)
{
    write(QStringLiteral("kago.bmp"), bitmap(89, 150, QImage::Format_Indexed8));
    write(QStringLiteral("KAGORED.BMP"), bitmap(30, 17, QImage::Format_RGB888));
    const QImage eight = media::LoadPicture(QStringLiteral("kago.bmp"));
    EXPECT_EQ(eight.size(), QSize(89, 150));
    EXPECT_EQ(eight.pixel(5, 5), qRgb(7, 248, 0));
    EXPECT_EQ(media::LoadPicture(QStringLiteral("KAGORED.BMP")).size(), QSize(30, 17))
        << "the extension is compared without regard to case";
}

// Uncompressed 8-bit files, which every Qt reads alike.
TEST_F(Pictures, ReadsTheGamesOwnBasketsAsQtDoes)
{
    for (const char *name : {"kago.bmp", "kagored.bmp"}) {
        SCOPED_TRACE(name);
        const QString own =
            QStringLiteral(POTERIN_SOURCE_DIR "/assets/runtime/") + QString::fromUtf8(name);
        ASSERT_TRUE(QFile::copy(own, QString::fromUtf8(name)));
        const QImage picture = media::LoadPicture(QString::fromUtf8(name));
        EXPECT_EQ(picture.size(), QSize(89, 150));
        EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
        EXPECT_TRUE(samePixels(picture, QImage(own, "BMP")));
    }
}

TEST_F(Pictures, ReadsARunLengthEncodedBitmap)
{
    // 4 x 2, 8 bits, RLE8: each row is "4 pixels of colour 1", end of line; end of bitmap.
    QByteArray bytes("BM", 2);
    const QByteArray pixels("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
    const quint32 offset = 14 + 40 + 256 * 4;
    bytes += le32(offset + pixels.size()) + le32(0) + le32(offset);
    bytes += le32(40) + le32(4) + le32(2) + le16(1) + le16(8) + le32(1) + le32(pixels.size()) +
        le32(2835) + le32(2835) + le32(256) + le32(0);
    for (int i = 0; i < 256; ++i)
        bytes += le32(i == 1 ? 0x00FF0000 : 0);
    bytes += pixels;
    write(QStringLiteral("rle.bmp"), bytes);
    const QImage image = media::LoadPicture(QStringLiteral("rle.bmp"));
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.pixel(3, 1), qRgb(255, 0, 0));
}

TEST_F(Pictures, AZeroByteFileIsAnEmptyPicture)
{
    write(QStringLiteral("kago.bmp"), QByteArray());
    EXPECT_TRUE(media::LoadPicture(QStringLiteral("kago.bmp")).isNull());
}

TEST_F(Pictures, EveryRequestReadsTheFileAgain)
{
    write(QStringLiteral("kago.bmp"), bitmap(10, 10, QImage::Format_Indexed8));
    EXPECT_EQ(media::LoadPicture(QStringLiteral("kago.bmp")).size(), QSize(10, 10));
    write(QStringLiteral("kago.bmp"), bitmap(20, 5, QImage::Format_Indexed8));
    EXPECT_EQ(media::LoadPicture(QStringLiteral("kago.bmp")).size(), QSize(20, 5));
}

TEST_F(Pictures, ALargeBitmapIsStillAPicture)
{
    write(QStringLiteral("big.bmp"), bitmap(5000, 5000, QImage::Format_Indexed8));
    EXPECT_EQ(media::LoadPicture(QStringLiteral("big.bmp")).size(), QSize(5000, 5000));
}

TEST_F(Pictures, AFileOfTheMostBytesAllowedIsStillRead)
{
    write(QStringLiteral("kago.bmp"), bitmap(89, 150, QImage::Format_Indexed8));
    ASSERT_EQ(::truncate("kago.bmp", media::kMaxPictureFileBytes), 0);
    EXPECT_EQ(media::LoadPicture(QStringLiteral("kago.bmp")).size(), QSize(89, 150));
}

/// The bytes of a file whose header is of a size no bitmap header has but for
/// 12, 40, 64, 108 and 124. Read as the 12-byte OS/2 header, it is a picture
/// of 4000 x 8000 pixels at 32 bits, none of whose rows the file holds; read
/// as a Windows header, it is 8 bits deep in the compression given.
QByteArray forged(qint32 infoSize, quint32 compression)
{
    const qsizetype size = std::max<qsizetype>(135, 14 + infoSize + 1);
    QByteArray bytes = "BM" + le32(quint32(size)) + le32(0) + le32(quint32(14 + infoSize)) +
        le32(quint32(infoSize)) + le16(4000) + le16(8000) + le16(1) + le16(32) + le16(0) + le16(8) +
        le32(compression);
    bytes += QByteArray(size - bytes.size(), '\0');
    return bytes;
}

// A socket, a device and a pipe made in the temporary folder.

void makeSocket(const char *name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0);
}

/// A node of the endless zero device: any reader gets bytes for ever.
void makeEndlessDevice(const char *name)
{
    ASSERT_EQ(testing_support::mknodAsRoot(name, S_IFCHR | 0666, makedev(1, 5)), 0);
}

void makePipe(const char *name)
{
    ASSERT_EQ(::mkfifo(name, 0666), 0);
}

void makeFolder(const char *name)
{
    ASSERT_TRUE(QDir().mkdir(QString::fromUtf8(name)));
}

/// kago.bmp as a link to a thing made by make under another name.
std::function<void()> linkTo(void (*make)(const char *))
{
    return [make] {
        ASSERT_NO_FATAL_FAILURE(make("thing"));
        ASSERT_EQ(::symlink("thing", "kago.bmp"), 0);
    };
}

void put(const char *name, const QByteArray &bytes)
{
    QFile file(QString::fromUtf8(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

/// A file of the given size that starts with a good bitmap; the rest is a hole
/// that takes no room on disk.
void putSparse(const QByteArray &start, qint64 size)
{
    put("kago.bmp", start);
    ASSERT_EQ(::truncate("kago.bmp", size), 0);
}

/// What became of a load run on a thread of its own.
struct Loaded {
    bool finished = false;
    QImage picture;
    std::exception_ptr error;
};

/// Loads a picture on a thread of its own and waits a while for it, so that a
/// load stuck on a pipe or a device fails its test instead of hanging the run.
/// A pipe still waiting for a writer is then given one, which frees the thread.
/// The wait bounds a hang; it is no measure of how fast a load is.
Loaded loadGuarded(const QString &name)
{
    const auto done = std::make_shared<std::promise<QImage>>();
    std::future<QImage> result = done->get_future();
    std::thread([done, name] {
        try {
            done->set_value(media::LoadPicture(name));
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }).detach();
    Loaded loaded;
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        return loaded;
    }
    loaded.finished = true;
    try {
        loaded.picture = result.get();
    } catch (...) {
        loaded.error = std::current_exception();
    }
    return loaded;
}

struct BadCase {
    const char *label;
    const char *name;
    std::function<void()> prepare;
    const char *errorClass;
    const char *message;
};

constexpr const char *kInvalid = "ビットマップイメージが不正です";
constexpr const char *kCannotOpen = "ファイル kago.bmp は開けません";

/// kago.bmp holding the bytes, refused as no valid bitmap.
BadCase invalid(const char *label, const std::function<QByteArray()> &bytes)
{
    return BadCase{label, "kago.bmp", [bytes] { put("kago.bmp", bytes()); }, "EInvalidGraphic",
                   kInvalid};
}

/// kago.bmp made by prepare, refused as a file that cannot be opened.
BadCase unopenable(const char *label, std::function<void()> prepare)
{
    return BadCase{label, "kago.bmp", std::move(prepare), "EFOpenError", kCannotOpen};
}

void PrintTo(const BadCase &c, std::ostream *os)
{
    *os << c.label;
}

class BadPictures : public InTempDir, public ::testing::WithParamInterface<BadCase> { };

TEST_P(BadPictures, RaiseTheirError)
{
    const BadCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.prepare());
    const Loaded loaded = loadGuarded(QString::fromUtf8(c.name));
    ASSERT_TRUE(loaded.finished) << "the load still waits";
    ASSERT_NE(loaded.error, nullptr) << "no error";
    try {
        std::rethrow_exception(loaded.error);
    } catch (const Exception &error) {
        EXPECT_EQ(error.className(), QString::fromLatin1(c.errorClass));
        EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    } catch (...) {
        FAIL() << "an error of another kind";
    }
}

QByteArray goodBitmap()
{
    QImage image(89, 150, QImage::Format_Indexed8);
    image.setColorCount(256);
    image.fill(3);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray patched(qsizetype offset, const QByteArray &with)
{
    QByteArray bytes = goodBitmap();
    bytes.replace(offset, with.size(), with);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadPictures,
    ::testing::Values(
        BadCase{"missing", "kago.bmp", [] {}, "EFOpenError", "ファイル kago.bmp は開けません"},
        BadCase{"directory", "kago.bmp", [] { QDir().mkdir(QStringLiteral("kago.bmp")); },
                "EFOpenError", "ファイル kago.bmp は開けません"},
        BadCase{"text", "kagored.bmp", [] { put("kagored.bmp", "not a picture\r\n"); },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        BadCase{"header_only", "kago.bmp", [] { put("kago.bmp", goodBitmap().left(30)); },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        BadCase{"truncated_pixels", "kago.bmp", [] { put("kago.bmp", goodBitmap().chopped(200)); },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        BadCase{"bm_only", "kago.bmp", [] { put("kago.bmp", "BM"); }, "EInvalidGraphic",
                "ビットマップイメージが不正です"},
        BadCase{"bad_bit_count", "kago.bmp",
                [] { put("kago.bmp", patched(28, QByteArray("\x07\x00", 2))); }, "EInvalidGraphic",
                "ビットマップイメージが不正です"},
        BadCase{"pixels_beyond_the_end", "kago.bmp",
                [] { put("kago.bmp", patched(10, QByteArray("\xff\xff\x00\x00", 4))); },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        BadCase{"zero_width", "kago.bmp", [] { put("kago.bmp", patched(18, QByteArray(4, '\0'))); },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        // The size of the pixel array these claim does not fit in 64 bits.
        BadCase{"huge_dimensions", "kago.bmp",
                [] {
                    QByteArray bytes = patched(18, QByteArray("\xff\xff\xff\x7f", 4));
                    bytes.replace(22, 4, QByteArray("\xff\xff\xff\x7f", 4));
                    bytes.replace(28, 2, QByteArray("\x20\x00", 2));
                    put("kago.bmp", bytes);
                },
                "EInvalidGraphic", "ビットマップイメージが不正です"},
        BadCase{"wrong_extension", "kago.png", [] { put("kago.png", goodBitmap()); },
                "EInvalidGraphic", "拡張子 .png の画像形式は処理できません"},
        BadCase{"no_extension", "kago", [] { put("kago", goodBitmap()); }, "EInvalidGraphic",
                "拡張子 . の画像形式は処理できません"},

        // Things that are no regular file, directly or through a link: none is
        // read, and none holds the game waiting.
        unopenable("pipe", [] { makePipe("kago.bmp"); }),
        unopenable("link_to_a_pipe", linkTo(makePipe)),
        unopenable("endless_device", [] { makeEndlessDevice("kago.bmp"); }),
        unopenable("link_to_an_endless_device", linkTo(makeEndlessDevice)),
        unopenable("socket", [] { makeSocket("kago.bmp"); }),
        unopenable("link_to_a_socket", linkTo(makeSocket)),
        unopenable("link_to_a_folder", linkTo(makeFolder)),
        unopenable("dangling_link", [] { ASSERT_EQ(::symlink("nothing", "kago.bmp"), 0); }),

        // Too large a file is refused by its size, before any of it is read.
        BadCase{"one_byte_too_large", "kago.bmp",
                [] { putSparse(goodBitmap(), media::kMaxPictureFileBytes + 1); }, "EInvalidGraphic",
                kInvalid},
        BadCase{"a_terabyte", "kago.bmp", [] { putSparse(goodBitmap(), qint64(1) << 40); },
                "EInvalidGraphic", kInvalid},

        // Headers of a size or kind not read.
        invalid("forged_135_bytes", [] { return forged(41, 1); }),
        invalid("forged_with_an_unknown_compression", [] { return forged(41, 7); }),
        invalid("version_2_header", [] { return withField(fourBit(), 14, 52); }),
        invalid("version_3_header", [] { return withField(fourBit(), 14, 56); }),
        invalid("compression_4", [] { return withField(fourBit(), 30, 4); }),
        invalid("compression_11", [] { return withField(fourBit(), 30, 11); }),
        invalid("rle8_at_four_bits", [] { return withField(fourBit(), 30, 1); }),
        invalid("rle4_at_eight_bits", [] { return withField(eightBitTopDown(), 30, 2); }),
        invalid("bit_fields_at_twenty_four_bits",
                [] { return withField(twentyFourBitTopDown(), 30, 3); }),
        invalid("two_planes", [] { return patched(26, le16(2)); }),
        invalid("too_many_colours", [] { return withField(fourBit(), 46, 257); }),
        invalid("too_wide", [] { return oneBitOfSize(media::kMaxPictureSide + 1, 1); }),
        invalid("too_tall", [] { return oneBitOfSize(1, media::kMaxPictureSide + 1); }),

        // Pixel arrays shorter than their rows. The pixels would start after
        // the colour table; the offset points into it.
        invalid("pixel_offset_within_the_colour_table",
                [] { return withField(goodBitmap(), 10, 54).chopped(1024); }),
        invalid("one_bit_short", [] { return oneBit().chopped(1); }),
        invalid("four_bit_short", [] { return fourBit().chopped(1); }),
        invalid("twenty_four_bit_short", [] { return twentyFourBitTopDown().chopped(1); }),
        invalid("bit_fields_short", [] { return thirtyTwoBitFields().chopped(1); }),
        invalid("os2_short", [] { return os2EightBit().chopped(1); }),
        invalid("version_5_short", [] { return thirtyTwoBitAlphaVersion5().chopped(1); }),
        invalid("colour_table_up_to_the_end", [] { return os2EightBit().chopped(8); }),

        // Run-length streams that end in the middle of a code, or that leave
        // pixels out: those would be taken from memory never written.
        invalid("rle8_run_without_its_value",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0, 4}));
                }),
        invalid("rle8_values_cut_short",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0, 0, 4, 1, 2}));
                }),
        invalid("rle8_jump_cut_short",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0, 0, 2, 1}));
                }),
        invalid("rle8_ends_at_once",
                [] {
                    return runLength(8, 4, 2, bytesOf({0, 1}));
                }),
        invalid("rle8_stops_after_a_line",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0}));
                }),
        invalid("rle8_line_ended_early",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0, 2, 1, 0, 0, 0, 1}));
                }),
        invalid("rle8_jump_over_pixels",
                [] {
                    return runLength(8, 4, 2, bytesOf({4, 1, 0, 0, 0, 2, 2, 0, 2, 1, 0, 1}));
                }),
        invalid("rle8_jump_over_a_line",
                [] {
                    return runLength(8, 4, 3, bytesOf({4, 1, 0, 0, 0, 2, 0, 1, 4, 1, 0, 1}));
                }),
        invalid("rle4_run_without_its_value",
                [] {
                    return runLength(4, 4, 2, bytesOf({4, 0x12, 0, 0, 4}));
                }),
        invalid("rle4_values_cut_short",
                [] {
                    return runLength(4, 4, 2, bytesOf({4, 0x12, 0, 0, 0, 4, 0x12}));
                }),
        invalid("rle4_odd_value_cut_short",
                [] {
                    return runLength(4, 4, 2, bytesOf({4, 0x12, 0, 0, 0, 3, 0x12}));
                }),
        invalid("rle4_jump_over_pixels",
                [] {
                    return runLength(4, 4, 2, bytesOf({4, 0x12, 0, 0, 0, 2, 1, 0, 3, 0x12, 0, 1}));
                })),
    [](const auto &info) { return std::string(info.param.label); });

/// A run-length coded picture of one colour: each line in runs of at most 255.
QByteArray runLengthOfSize(int width, int height, int value)
{
    QByteArray line;
    for (int left = width; left > 0; left -= 255)
        line += bytesOf({std::min(left, 255), value});
    line += bytesOf({0, 0});
    return runLength(8, width, height, line.repeated(height) + bytesOf({0, 1}));
}

TEST_F(Pictures, APictureOfTheLargestSideLoadsAndOneMorePixelIsRefused)
{
    const int side = media::kMaxPictureSide;
    // Each coding whose file at this size stays within kMaxPictureFileBytes.
    const struct {
        const char *coding;
        QByteArray bytes;
        QRgb rgb;
    } largest[] = {
        {"1 bit", oneBitOfSize(side, side), colour(1)},
        {"8 bits", indexed(side, side, 8, 16, QByteArray(qsizetype(side) * side, 3)).bytes(),
         colour(3)},
        {"8 bits run-length coded", runLengthOfSize(side, side, 5), colour(5)},
    };
    for (const auto &c : largest) {
        SCOPED_TRACE(c.coding);
        ASSERT_LE(c.bytes.size(), media::kMaxPictureFileBytes);
        write(QStringLiteral("kago.bmp"), c.bytes);
        QImage picture;
        try {
            picture = media::LoadPicture(QStringLiteral("kago.bmp"));
        } catch (const Exception &error) {
            FAIL() << error.className().toStdString() << ": " << error.message().toStdString();
        }
        ASSERT_EQ(picture.size(), QSize(side, side));
        EXPECT_EQ(picture.pixel(0, 0), c.rgb);
        EXPECT_EQ(picture.pixel(side - 1, side - 1), c.rgb);
    }

    for (const QSize size : {QSize(side + 1, side), QSize(side, side + 1)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << " x " << size.height());
        write(QStringLiteral("kago.bmp"), oneBitOfSize(size.width(), size.height()));
        try {
            media::LoadPicture(QStringLiteral("kago.bmp"));
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(kInvalid));
        }
    }
}

TEST_F(Pictures, EveryOtherHeaderSizeIsRefused)
{
    for (qint32 size = 13; size <= 200; ++size) {
        if (size == 40 || size == 64 || size == 108 || size == 124)
            continue;
        SCOPED_TRACE(size);
        write(QStringLiteral("kago.bmp"), forged(size, 1));
        try {
            media::LoadPicture(QStringLiteral("kago.bmp"));
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(kInvalid));
        }
    }
}

// The bitmaps the picture fuzzer starts from, one of each kind the decoder
// takes, read as the game has always read them (as Qt 6.4's reader did): a
// change to the decoder shows here, by a seed refused, read at another size or
// format, or read to other pixels.
struct SeedCase {
    const char *file;
    QSize size;
    QImage::Format format;
    const char *pixels; // the start of the SHA-256 of its pixels as ARGB32, in hex
};

void PrintTo(const SeedCase &c, std::ostream *os)
{
    *os << c.file;
}

class FuzzSeeds : public ::testing::TestWithParam<SeedCase> {
protected:
    static QByteArray seed()
    {
        QFile file(QStringLiteral(POTERIN_SOURCE_DIR "/tests/fuzz/seeds/picture/") +
                   QString::fromUtf8(GetParam().file));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_P(FuzzSeeds, ReadAsTheyWere)
{
    const SeedCase &c = GetParam();
    const QByteArray bytes = seed();
    ASSERT_FALSE(bytes.isEmpty());
    QImage picture;
    ASSERT_NO_THROW(picture = media::DecodeBitmap(bytes));
    EXPECT_EQ(picture.size(), c.size);
    EXPECT_EQ(picture.format(), c.format);
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const QByteArray pixels(reinterpret_cast<const char *>(argb.constBits()), argb.sizeInBytes());
    EXPECT_EQ(QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex().left(16),
              QByteArray(c.pixels));
}

#if POTERIN_COMPARE_WITH_QT
TEST_P(FuzzSeeds, ReadAsQt64ReadThem)
{
    const QByteArray bytes = seed();
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(samePixels(media::DecodeBitmap(bytes), readByQt(bytes)));
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Kinds, FuzzSeeds,
    ::testing::Values(
        SeedCase{"alpha.bmp", QSize(8, 4), QImage::Format_ARGB32, "ee975d8ae4921078"},
        SeedCase{"bitfields16.bmp", QSize(5, 3), QImage::Format_RGB32, "89c8bdcc96fd0759"},
        SeedCase{"eight.bmp", QSize(16, 8), QImage::Format_Indexed8, "b7315c1cebf9115d"},
        SeedCase{"four.bmp", QSize(16, 8), QImage::Format_Indexed8, "005ee2170942cea7"},
        SeedCase{"kago.bmp", QSize(89, 150), QImage::Format_Indexed8, "aed4d4ab46244aaa"},
        SeedCase{"mono.bmp", QSize(16, 8), QImage::Format_Mono, "9f56cda75fefeab9"},
        SeedCase{"os2.bmp", QSize(16, 8), QImage::Format_Indexed8, "b7315c1cebf9115d"},
        SeedCase{"rle4.bmp", QSize(8, 4), QImage::Format_Indexed8, "1c7629777627506f"},
        SeedCase{"rle8.bmp", QSize(16, 8), QImage::Format_Indexed8, "005ee2170942cea7"},
        SeedCase{"topdown.bmp", QSize(6, 3), QImage::Format_Indexed8, "7656da74ea183752"},
        SeedCase{"twentyfour.bmp", QSize(16, 8), QImage::Format_RGB32, "005ee2170942cea7"}),
    [](const auto &info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace
