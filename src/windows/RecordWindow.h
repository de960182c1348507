// The record window (練習の記録): the practice record drawn for the player. A
// modal dialog like the About box; the main window reads the record off the
// UI thread and hands it over (showRecord) or says why it could not
// (showReadError). Until then the window says it is reading.
#pragma once

#include "record/GameRecord.h"
#include "record/Progress.h"
#include "toolkit/Button.h"
#include "toolkit/GraphicControls.h"
#include "toolkit/ModalForm.h"
#include "windows/RecordCharts.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <functional>

class TRecordWindow : public tk::TModalForm {
public:
    /// `today` tells which games count as today's in the summary.
    explicit TRecordWindow(std::function<QDate()> today = &QDate::currentDate);

    /// Back to "読み込み中…", as before the first record.
    void showLoading();
    /// Shows the games, oldest first.
    void showRecord(const QList<record::GameRecord> &games);
    /// Shows why the record could not be read.
    void showReadError(const QString &reason);

    /// The games shown; empty while reading or after an error.
    const QList<record::GameRecord> &Games() const { return games_; }
    const record::Progress &Progress() const { return progress_; }

    tk::TLabel *Summary = nullptr;
    recordview::TProgressChart *TimeChart = nullptr;
    recordview::TProgressChart *MissChart = nullptr;
    tk::TImage *Tree = nullptr;
    /// By apple number, 1 to 20.
    std::array<tk::TImage *, record::kApples + 1> Apple{};
    tk::TLabel *LegendTitle = nullptr;
    recordview::THeatScale *LegendScale = nullptr;
    tk::TLabel *LegendFast = nullptr;
    tk::TLabel *LegendSlow = nullptr;
    tk::TLabel *LegendNote = nullptr;
    tk::TButton *CsvButton = nullptr;
    tk::TButton *CloseButton = nullptr;

protected:
    /// Escape closes this window, as its close box does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Everything but the charts' message back to the state of no record.
    void clear(const QString &message);
    void colourApples();
    /// Asks for a file and writes the record there as CSV.
    void exportCsv();

    std::function<QDate()> today_;
    QList<record::GameRecord> games_;
    record::Progress progress_;
    /// The nine apple pictures as the main window has them.
    std::array<QImage, 9> applePictures_;
};

extern TRecordWindow *RecordWindow;
