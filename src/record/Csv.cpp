/*
 * Builds the whole text in memory, and the header and the row code must list their columns in the
 * same order, since nothing else ties them together.
 */
#include "record/Csv.h"

#include "record/Progress.h"

namespace record {

QByteArray ToCsv(const QList<GameRecord> &games)
{
    QByteArray csv("\xEF\xBB\xBF");
    QString header = QStringLiteral("終了日時,タイム(ms),ドラッグ,かごへのドロップ,ミス,順位");
    // All times come before all misses, as the two loops at the end of each row write them.
    for (int n = 1; n <= kApples; ++n)
        header += QStringLiteral(",りんご%1のタイム(ms)").arg(n);
    for (int n = 1; n <= kApples; ++n)
        header += QStringLiteral(",りんご%1のミス").arg(n);
    csv += header.toUtf8() + "\r\n";
    for (const GameRecord &game : games) {
        // With its offset, also for a time kept as local time, whose ISO text has none.
        const QDateTime at = game.finishedAt.toOffsetFromUtc(game.finishedAt.offsetFromUtc());
        csv += at.toString(Qt::ISODate).toLatin1();
        for (qint64 value : {qint64(game.finalMs), qint64(game.dragsStarted),
                             qint64(game.basketDrops), qint64(Misses(game))})
            csv += ',' + QByteArray::number(value);
        // Written even without a rank: the empty field keeps the splits in their columns.
        csv += ',';
        if (game.rank > 0)
            csv += QByteArray::number(game.rank);
        for (quint32 split : game.splitMs)
            csv += ',' + QByteArray::number(split);
        for (int misses : game.misses)
            csv += ',' + QByteArray::number(misses);
        // With no games the result is just the mark and header.
        csv += "\r\n";
    }
    return csv;
}

} // namespace record
