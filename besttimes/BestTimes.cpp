/*
 * Reads a whole file and cuts it into lines of raw bytes; turning bytes into text is a separate
 * call.
 */
#include "besttimes/BestTimes.h"

#include "toolkit/Errors.h"

#include <QFile>
#include <QStringDecoder>

namespace besttimes {

LineStore SplitLines(const QByteArray &bytes)
{
    LineStore store;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        store.lines.append(bytes.mid(start, i - start));
        // CR LF counts as one break, so "a\r\nb" gives two lines with no empty one between.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // "a\n" gives one line and true, "a" one line and false, empty input no lines and false.
    store.trailingBreak = start == bytes.size() && !bytes.isEmpty();
    if (start < bytes.size())
        store.lines.append(bytes.mid(start));
    return store;
}

LineStore LoadLines(const QString &fileName)
{
    QFile file(fileName);
    // Without the Text flag, carriage returns reach SplitLines unchanged.
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("ファイル %1 は開けません").arg(fileName));
    return SplitLines(file.readAll());
}

QString DecodeCp932(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-31j", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace besttimes
