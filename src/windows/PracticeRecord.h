// The practice record as the main window reaches it, its one entry point: it
// hears the game's flow, keeps each finished game in the record file on the
// keeper's thread, says once a run why a game could not be kept, and opens
// the record window. Neither the file nor the window is made before the first
// finish or the first opening of the window, so the start pays for neither.
#pragma once

#include "game/GameEvents.h"
#include "record/Recorder.h"

#include <QString>

#include <memory>

class QWidget;
class TRecordWindow;

namespace record {
class RecordKeeper;
}

class PracticeRecord : public game::GameEvents {
public:
    /// `owner` is the window the record's boxes and window stand over.
    explicit PracticeRecord(QWidget &owner);
    ~PracticeRecord() override;
    PracticeRecord(const PracticeRecord &) = delete;
    PracticeRecord &operator=(const PracticeRecord &) = delete;

    /// The menu item 練習の記録: the record window, modal, reading the record
    /// meanwhile on the keeper's thread.
    void ShowWindow();
    /// The record window once it has been opened; null before.
    TRecordWindow *Window() const { return window_.get(); }
    /// The keeper once the first finish or the window made it; null before.
    record::RecordKeeper *Keeper() const { return keeper_.get(); }

    void playStarted() override { recorder_.playStarted(); }
    void dragStarted(int apple) override { recorder_.dragStarted(apple); }
    void basketDrop(int apple, quint32 elapsedMs) override { recorder_.basketDrop(apple, elapsedMs); }
    void dragMissed(int apple) override { recorder_.dragMissed(apple); }
    void stopped(quint32 finalMs) override { recorder_.stopped(finalMs); }
    void finished(int rank) override { recorder_.finished(rank); }

private:
    record::RecordKeeper &keeper();
    void keep(const record::GameRecord &game);
    /// The one box of a run that says a game could not be kept, and why.
    void tellNotKept(const QString &reason);

    QWidget &owner_;
    record::Recorder recorder_;
    std::unique_ptr<record::RecordKeeper> keeper_;
    std::unique_ptr<TRecordWindow> window_;
    bool toldNotKept_ = false;
};
