// Pictures read from files at run time: the basket's two looks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace media {

/// The most bytes a picture file may have. The drawn basket is about 15 KB;
/// this is two thousand times that, room for any picture a player could mean
/// as a basket, while a huge file put under its name is refused unread.
inline constexpr qint64 kMaxPictureFileBytes = 32 * 1024 * 1024;

/// The widest and the tallest picture read, in pixels. Run-length coded and
/// one-bit pictures describe far more pixels than they have bytes; this keeps
/// what a forged header can make the decoder allocate within bounds: at four
/// bytes a pixel a picture of this side stays within 128 MiB, the most Qt's
/// own image readers allocate by default. A basket picture is read at every
/// drag event: at this side a decode takes up to 34 MB and tens of
/// milliseconds, at 8192 twice that.
inline constexpr int kMaxPictureSide = 5792;

/// Reads a picture file, named relative to the current directory, afresh on every
/// call. Raises EInvalidGraphic for a name whose extension is no picture format,
/// for malformed content or for a file larger than kMaxPictureFileBytes;
/// EFOpenError when the file cannot be opened or is no regular file (a pipe, a
/// device, a socket or a folder, directly or through links), which is never
/// opened in a way that waits. A file of zero bytes gives an empty picture.
QImage LoadPicture(const QString &fileName);

/// Decodes the bytes of a BMP file by itself, from those bytes alone. Zero
/// bytes give an empty picture; bytes that do not determine every pixel of a
/// picture of at most kMaxPictureSide pixels a side raise EInvalidGraphic.
QImage DecodeBitmap(const QByteArray &bytes);

} // namespace media
