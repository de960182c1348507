// The practice record's file, kept on a thread of its own: the UI thread hands
// it finished games and asks for the record, and never waits on the file.
#pragma once

#include "record/GameRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace record {

/// The file beside besttime.txt that holds every finished game.
inline const QString kRecordFile = QStringLiteral("kiroku.db");

/// Keeps finished games in the record file and reads them back, each on the
/// keeper's own thread. Answers come back on the thread that made the keeper,
/// through its event loop; a keeper destroyed meanwhile gives none.
class RecordKeeper : public QObject {
public:
    explicit RecordKeeper(QString fileName = kRecordFile, QObject *parent = nullptr);
    ~RecordKeeper() override;

    /// Appends the game to the file; returns at once. `failed` gets the reason,
    /// in Japanese, when the game could not be kept.
    void keep(const GameRecord &game, std::function<void(const QString &reason)> failed);
    /// Reads every game kept, oldest first; returns at once.
    void read(std::function<void(const QList<GameRecord> &games)> done,
              std::function<void(const QString &reason)> failed);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace record
