#include "media/BasketPicture.h"

#include "toolkit/Errors.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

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

// Qt's reader accepts some damaged files, a short pixel array among them, and
// fills the missing rows with garbage. Those are refused here before decoding.
bool plausibleBitmap(const QByteArray &bytes)
{
    constexpr qsizetype fileHeader = 14;
    if (bytes.size() < fileHeader + 12 || !bytes.startsWith("BM"))
        return false;
    const quint32 pixelOffset = readLE<quint32>(bytes, 10);
    const quint32 infoSize = readLE<quint32>(bytes, 14);
    qint64 width = 0;
    qint64 height = 0;
    quint16 bitCount = 0;
    quint32 compression = 0;
    if (infoSize == 12) { // OS/2 core header
        width = readLE<quint16>(bytes, 18);
        height = readLE<qint16>(bytes, 20);
        bitCount = readLE<quint16>(bytes, 24);
    } else if (infoSize >= 40 && bytes.size() >= fileHeader + 40) {
        width = readLE<qint32>(bytes, 18);
        height = readLE<qint32>(bytes, 22);
        bitCount = readLE<quint16>(bytes, 28);
        compression = readLE<quint32>(bytes, 30);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || pixelOffset < fileHeader + infoSize ||
        pixelOffset > quint64(bytes.size()))
        return false;
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    constexpr quint32 rgb = 0, bitfields = 3;
    if (compression == rgb || compression == bitfields) {
        // Rows times stride can exceed 64 bits for a forged header, so the
        // rows are compared with how many strides the bytes left can hold.
        const qint64 stride = (width * bitCount + 31) / 32 * 4;
        const qint64 pixelBytes = bytes.size() - qint64(pixelOffset);
        if (qAbs(height) > pixelBytes / stride)
            return false;
    }
    return true;
}

QImage decodeBitmap(const QByteArray &bytes)
{
    if (!plausibleBitmap(bytes))
        throw EInvalidGraphic(invalidBitmap());
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "BMP");
    QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(invalidBitmap());
    return image;
}

} // namespace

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

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(cannotOpenFile(fileName));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QImage();
    if (lower == QLatin1String("bmp"))
        return decodeBitmap(bytes);
    // Icons and metafiles are never shown by the game; an icon is still decoded.
    QImage image;
    if (lower != QLatin1String("ico") || !image.loadFromData(bytes, "ICO"))
        throw EInvalidGraphic(invalidBitmap());
    return image;
}

} // namespace media
