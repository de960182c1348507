#include "media/BasketPicture.h"

#include "base/Errors.h"
#include "base/RegularFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <climits>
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

// Qt's BMP reader decodes some files it accepts into a picture partly made of
// whatever memory the picture was given: rows past a short pixel array, pixels
// a run-length stream skips, runs whose bytes lie past the end of the file. So
// a file is handed to it only when, read by the reader's own rules below (as
// of Qt 6.4), every byte it will read lies inside the file and every pixel it
// will show is written from them.
//
// Those rules are Qt 6.4's. Another Qt may read bitmaps otherwise, so building
// against one stops here: compare the rules with that Qt's qbmphandler.cpp,
// run the picture fuzzer (tests/fuzz/run.sh picture) and the seed tests
// (FuzzSeeds.*, fuzz_replay_picture), then widen the range.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0),
              "the bitmap checks follow Qt 6.4's BMP reader: check them against this Qt");

constexpr qint64 kFileHeader = 14;

enum class Coding { Rows, Rle8, Rle4 };

/// How the reader will take a file apart.
struct Layout {
    qint64 width = 0;
    qint64 height = 0; // rows, whichever way they run
    qint64 bitCount = 0;
    Coding coding = Coding::Rows;
    qint64 pixels = 0; // where the reader starts on the pixels
};

std::optional<Layout> layoutOf(const QByteArray &bytes)
{
    if (bytes.size() < kFileHeader + 4 || !bytes.startsWith("BM"))
        return std::nullopt;
    // The reader takes a Windows header's fields at these sizes only and reads
    // any other size as the 12-byte OS/2 header (16-bit width and height, no
    // compression), whatever the file meant by it.
    const qint32 infoSize = readLE<qint32>(bytes, 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 64 && infoSize != 108 && infoSize != 124)
        return std::nullopt;
    if (bytes.size() < kFileHeader + infoSize)
        return std::nullopt;

    Layout layout;
    qint32 height = 0;
    qint16 planes = 0;
    qint32 compression = 0;
    qint32 colours = 0;
    qint64 colourBytes = 4;
    if (infoSize == 12) {
        layout.width = readLE<qint16>(bytes, 18);
        height = readLE<qint16>(bytes, 20);
        planes = readLE<qint16>(bytes, 22);
        layout.bitCount = readLE<qint16>(bytes, 24);
        colourBytes = 3;
    } else {
        layout.width = readLE<qint32>(bytes, 18);
        height = readLE<qint32>(bytes, 22);
        planes = readLE<qint16>(bytes, 26);
        layout.bitCount = readLE<qint16>(bytes, 28);
        compression = readLE<qint32>(bytes, 30);
        colours = readLE<qint32>(bytes, 46);
    }
    if (planes != 1 || height == 0 || height == INT_MIN)
        return std::nullopt;
    layout.height = qAbs(height);
    if (layout.width < 1 || layout.width > kMaxPictureSide || layout.height > kMaxPictureSide)
        return std::nullopt;

    const qint64 bits = layout.bitCount;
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
        layout.coding = Coding::Rle8;
    else if (compression == rle4 && bits == 4)
        layout.coding = Coding::Rle4;
    else if (compression != rgb && !(compression == bitfields && (bits == 16 || bits == 32)))
        return std::nullopt;

    // Colour masks follow a Windows header too short to hold them; the colour
    // table follows the header or the masks.
    qint64 at = kFileHeader + infoSize;
    if (compression == bitfields && infoSize < 108)
        at += 12;
    if (bits <= 8) {
        const qint64 count = colours != 0 ? colours : qint64(1) << bits;
        if (count < 1 || count > 256)
            return std::nullopt;
        at += count * colourBytes;
        // The reader gives up on a table that ends where the file does.
        if (at >= bytes.size())
            return std::nullopt;
    } else if (at > bytes.size()) {
        return std::nullopt;
    }
    // The pixels start where the file header says, unless that is within the
    // headers or the colour table: the reader then goes on from where it is.
    const quint32 offset = readLE<quint32>(bytes, 10);
    if (offset > quint64(bytes.size()))
        return std::nullopt;
    layout.pixels = std::max<qint64>(offset, at);
    return layout;
}

bool rowsInFile(const QByteArray &bytes, const Layout &layout)
{
    const qint64 stride = (layout.width * layout.bitCount + 31) / 32 * 4;
    return layout.height * stride <= bytes.size() - layout.pixels;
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

/// Follows a run-length stream byte for byte as the reader decodes it into its
/// 8-bit picture, and tells whether every pixel is written from the file. The
/// reader clears nothing first, and a run whose bytes it does not find takes
/// its pixels or its jump from memory never written.
bool runsCoverPicture(const QByteArray &bytes, const Layout &layout)
{
    const bool rle4 = layout.coding == Coding::Rle4;
    const qint64 width = layout.width;
    const qint64 height = layout.height;
    const qint64 line = (width + 3) / 4 * 4;
    Written written(height * line);

    qint64 at = layout.pixels;
    const auto take = [&](quint8 &byte) {
        if (at >= bytes.size())
            return false;
        byte = quint8(bytes[at++]);
        return true;
    };
    const auto skip = [&](qint64 count) {
        if (bytes.size() - at < count)
            return false;
        at += count;
        return true;
    };

    // The bottom line comes first, and no run reaches past the end of that
    // line: a run may run on into the lines above its own, never further.
    qint64 x = 0;
    qint64 y = 0;
    qint64 p = (height - 1) * line;
    const qint64 end = p + width;
    quint8 code = 0;
    while (y < height && take(code)) {
        qint64 count = 0;
        if (code != 0) { // one value repeated
            count = std::min<qint64>(code, end - p);
            if (!skip(1))
                return false;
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
            if (!skip(rle4 ? (count + 1) / 2 : count))
                return false;
            const bool pad = rle4 ? (((count & 3) + 1) & 2) != 0 : (count & 1) != 0;
            if (pad && at < bytes.size())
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
    const std::optional<Layout> layout = layoutOf(bytes);
    if (!layout ||
        !(layout->coding == Coding::Rows ? rowsInFile(bytes, *layout)
                                         : runsCoverPicture(bytes, *layout)))
        throw EInvalidGraphic(invalidBitmap());
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "BMP");
    QImage image = reader.read();
    // A picture of another size than the headers give was read by other rules.
    if (image.isNull() || image.size() != QSize(int(layout->width), int(layout->height)))
        throw EInvalidGraphic(invalidBitmap());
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
