/*
 * Passes finished games from the recorder to the keeper and shows the record window. Keeper and
 * window are created on first use and then reused.
 */
#include "windows/PracticeRecord.h"

#include "record/RecordKeeper.h"
#include "toolkit/Form.h"
#include "windows/RecordWindow.h"

#include <QMessageBox>
#include <QWidget>

#include <utility>

// The callback captures this, so the object must stay at one address; the header deletes copying.
PracticeRecord::PracticeRecord(QWidget &owner)
    : owner_(owner), recorder_([this](const record::GameRecord &game) { keep(game); })
{
}

PracticeRecord::~PracticeRecord()
{
    // The global is cleared only if this object created the window, which window_ deletes after
    // this body.
    if (window_)
        RecordWindow = nullptr;
}

record::RecordKeeper &PracticeRecord::keeper()
{
    if (!keeper_)
        keeper_ = std::make_unique<record::RecordKeeper>();
    return *keeper_;
}

void PracticeRecord::keep(const record::GameRecord &game)
{
    keeper().keep(game, [this](const QString &reason) { tellNotKept(reason); });
}

void PracticeRecord::tellNotKept(const QString &reason)
{
    // exchange returns the old value: false on the first failure, true on later ones, which end
    // here.
    if (std::exchange(toldNotKept_, true))
        return;
    // Not modal: it may come during the next game, which goes on beneath it.
    // The reason is the box's whole text: "練習の記録を残せませんでした: ..."
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("ぽてりん"), reason,
                                QMessageBox::Ok, &owner_);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void PracticeRecord::ShowWindow()
{
    if (!window_) {
        tk::CreateForm(RecordWindow);
        window_.reset(RecordWindow);
    }
    TRecordWindow *window = window_.get();
    // Set before the read starts, so it cannot overwrite a result; the read starts before
    // ShowModal, which blocks.
    window->showLoading();
    keeper().read([window](const QList<record::GameRecord> &games) { window->showRecord(games); },
                  [window](const QString &reason) { window->showReadError(reason); });
    window->ShowModal();
}
