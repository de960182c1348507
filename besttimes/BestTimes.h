// The best-time file: fifteen lines of code page 932 text, kept as bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace besttimes {

inline const QString kFileName = QStringLiteral("besttime.txt");

/// The lines of a text file, as bytes without their line breaks.
struct LineStore {
    QList<QByteArray> lines;
    bool trailingBreak = false; // whether the file ended with a line break
};

/// Splits a file's bytes into lines; CR LF, a lone CR and a lone LF each end a line.
LineStore SplitLines(const QByteArray &bytes);

/// Reads a file into a line store. Raises EFOpenError when it cannot be opened.
LineStore LoadLines(const QString &fileName);

/// Code page 932 bytes as text, for a label.
QString DecodeCp932(const QByteArray &bytes);

} // namespace besttimes
