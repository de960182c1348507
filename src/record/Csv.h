// The practice record as a CSV file, for a spreadsheet. QtCore only.
#pragma once

#include "record/GameRecord.h"

#include <QByteArray>
#include <QList>

namespace record {

/// The games as CSV, oldest first: UTF-8 with a byte order mark (so that
/// spreadsheets take the Japanese header as UTF-8), a header line, then one
/// line per game, each ended by CR LF. Columns: the finish's local date and
/// time with its UTC offset (ISO 8601), the final time in ms, drags begun,
/// counted drops on the basket, misses, the rank in the best-time table
/// (empty when none), the twenty splits in ms, and the twenty apples' misses.
/// No field holds a comma, a quote or a line break, so none is quoted.
QByteArray ToCsv(const QList<GameRecord> &games);

} // namespace record
