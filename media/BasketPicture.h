// Pictures read from files at run time: the basket's two looks.
#pragma once

#include <QImage>
#include <QString>

namespace media {

/// Reads a picture file, named relative to the current directory, afresh on every
/// call. Raises EInvalidGraphic for a name whose extension is no picture format
/// or for malformed content, EFOpenError when the file cannot be opened. A file
/// of zero bytes gives an empty picture.
QImage LoadPicture(const QString &fileName);

} // namespace media
