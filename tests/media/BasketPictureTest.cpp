// Reading the basket pictures: good bitmaps in the formats Windows writes, and
// every kind of bad file a player's folder may hold.

#include "media/BasketPicture.h"
#include "toolkit/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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

TEST_F(Pictures, ReadsARunLengthEncodedBitmap)
{
    // 4 x 2, 8 bits, RLE8: each row is "4 pixels of colour 1", end of line; end of bitmap.
    QByteArray bytes("BM", 2);
    const QByteArray pixels("\x04\x01\x00\x00\x04\x01\x00\x01", 8);
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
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

struct BadCase {
    const char *label;
    const char *name;
    std::function<void()> prepare;
    const char *errorClass;
    const char *message;
};

class BadPictures : public InTempDir, public ::testing::WithParamInterface<BadCase> { };

TEST_P(BadPictures, RaiseTheirError)
{
    const BadCase &c = GetParam();
    c.prepare();
    try {
        media::LoadPicture(QString::fromUtf8(c.name));
        FAIL() << "no error";
    } catch (const Exception &error) {
        EXPECT_EQ(error.className(), QString::fromLatin1(c.errorClass));
        EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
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

void put(const char *name, const QByteArray &bytes)
{
    QFile file(QString::fromUtf8(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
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
                "拡張子 . の画像形式は処理できません"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
