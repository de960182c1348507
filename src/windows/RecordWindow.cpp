/*
 * Builds the record window and moves it between its states: reading, read error, no games yet, and
 * a record shown. Each state starts from clear(), which empties the data and takes the charts off
 * it; showRecord then stores the games, summarises them into progress_, points both charts at that
 * member and tints the apples. The CSV button is enabled only while a record is shown, and
 * exportCsv writes the same games_ that the charts were made from. The small tree repeats the main
 * window's layout through scaledFromMain.
 */
#include "windows/RecordWindow.h"

#include "base/Stopwatch.h"
#include "game/Game.h"
#include "record/Csv.h"
#include "toolkit/Fonts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

#include <algorithm>
#include <vector>

TRecordWindow *RecordWindow = nullptr;

// Stands outside the namespace below because Q_INIT_RESOURCE declares a global function and does
// not work inside one.
static void initRecordAssets()
{
    Q_INIT_RESOURCE(assets);
}

namespace {

constexpr QSize kRecordClientSize(840, 640);
// The tree and its apples as the main window has them, at this scale.
constexpr double kTreeScale = 0.4;
// Scaled, the tree takes 330 by 244 pixels from here and ends at 338 and 632: left of the legend
// at 352 and within the client height of 640.
constexpr QPoint kTreeAt(8, 388);
const QRect kMainTree(8, 0, 825, 609);
constexpr int kMainApple = 65;

const QString kLoading = QStringLiteral("読み込み中…");
const QString kEmpty =
    QStringLiteral("まだ記録がありません。はじめ を押してりんごをかごに入れましょう。");

// Positions are taken relative to the main window's tree, so apples keep their place on it. An
// apple at (208, 100) of size 65 lands at (88, 428) with size 26.
QRect scaledFromMain(QRect main)
{
    return QRect(kTreeAt.x() + qRound((main.left() - kMainTree.left()) * kTreeScale),
                 kTreeAt.y() + qRound((main.top() - kMainTree.top()) * kTreeScale),
                 qRound(main.width() * kTreeScale), qRound(main.height() * kTreeScale));
}

/// The apple picture with the white around the apple in the colour: the
/// near-white pixels that reach the picture's edge, so that the apple's own
/// highlights stay.
QImage onColour(const QImage &apple, QColor colour)
{
    // A copy, so the caller's picture stays untinted and can be coloured again for the next
    // record.
    QImage image = apple;
    const int w = image.width(), h = image.height();
    const auto whiteish = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qRed(p) >= 224 && qGreen(p) >= 224 && qBlue(p) >= 224;
    };
    const auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    // at(0, h) is w * h, one flag per pixel.
    std::vector<bool> seen(at(0, h), false);
    std::vector<QPoint> stack;
    // The bounds are tested before seen is indexed. A pixel is marked when pushed, not when
    // popped, so it enters the stack at most once.
    const auto push = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || seen[at(x, y)] || !whiteish(x, y))
            return;
        seen[at(x, y)] = true;
        stack.emplace_back(x, y);
    };
    // The fill starts from the near-white pixels of the four edges; a white patch enclosed by the
    // apple is not reached from there.
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        // setPixel takes a colour here because the pictures are converted to RGB32 on loading; in
        // a palette image it would expect a palette index.
        image.setPixel(p, colour.rgb());
        // Goes to the four direct neighbours and not diagonally, so an outline whose pixels touch
        // at their corners still keeps the fill out.
        push(p.x() + 1, p.y());
        push(p.x() - 1, p.y());
        push(p.x(), p.y() + 1);
        push(p.x(), p.y() - 1);
    }
    return image;
}

} // namespace

TRecordWindow::TRecordWindow(std::function<QDate()> today)
    : tk::TModalForm(QStringLiteral("練習の記録"), kRecordClientSize,
                     tk::designFont(tk::kPGothic, 12)),
      today_(std::move(today))
{
    // Before the first EmbeddedPicture call below, which reads from these resources.
    initRecordAssets();
    const QColor face = Client()->Color();
    const QFont windowFont = font();

    Summary = Client()->add<tk::TLabel>(QStringLiteral("Summary"), QRect(8, 6, 824, 20), QString(),
                                        tk::designFont(tk::kPGothic, 15), Qt::black, face, false,
                                        Qt::AlignLeft | Qt::AlignVCenter);
    TimeChart = Client()->add<recordview::TProgressChart>(QStringLiteral("TimeChart"),
                                                          QRect(8, 30, 824, 232),
                                                          recordview::TProgressChart::Kind::Times);
    MissChart = Client()->add<recordview::TProgressChart>(QStringLiteral("MissChart"),
                                                          QRect(8, 266, 824, 110),
                                                          recordview::TProgressChart::Kind::Misses);

    Tree = Client()->add<tk::TImage>(QStringLiteral("Tree"), scaledFromMain(kMainTree));
    Tree->SetStretch(true);
    Tree->SetPicture(tk::EmbeddedPicture(QStringLiteral(":/embedded/tree.bmp")));
    // Counts from 1 like the apple numbers; Apple[0] stays null.
    for (int n = 1; n <= record::kApples; ++n) {
        const game::Place d = game::DesignPlace(n);
        Apple[n] =
            Client()->add<tk::TImage>(QStringLiteral("Apple%1").arg(n),
                                      scaledFromMain(QRect(d.left, d.top, kMainApple, kMainApple)));
        Apple[n]->SetStretch(true);
    }
    // Index 0 holds apple1.bmp, index 8 apple9.bmp.
    for (std::size_t i = 0; i < applePictures_.size(); ++i)
        // In full colour: shrunk this far, a picture of a palette is smoothed
        // into its palette's colours, which speckles it.
        applePictures_[i] = tk::EmbeddedPicture(QStringLiteral(":/embedded/apple%1.bmp").arg(i + 1))
                                .convertToFormat(QImage::Format_RGB32);

    LegendTitle =
        Client()->add<tk::TLabel>(QStringLiteral("LegendTitle"), QRect(352, 392, 480, 18),
                                  QStringLiteral("りんごごとの時間（直近10回の中央値）"),
                                  tk::designFont(tk::kExtraBold, 15), Qt::black, face, false);
    LegendScale = Client()->add<recordview::THeatScale>(QStringLiteral("LegendScale"),
                                                        QRect(352, 418, 300, 16));
    LegendFast = Client()->add<tk::TLabel>(QStringLiteral("LegendFast"), QRect(352, 438, 150, 14),
                                           QString(), windowFont, Qt::black, face, false);
    LegendSlow = Client()->add<tk::TLabel>(QStringLiteral("LegendSlow"), QRect(502, 438, 150, 14),
                                           QString(), windowFont, Qt::black, face, false,
                                           Qt::AlignRight | Qt::AlignTop);
    LegendNote = Client()->add<tk::TLabel>(
        QStringLiteral("LegendNote"), QRect(352, 462, 480, 14),
        QStringLiteral("赤いりんごほど、かごに入れるまでに時間がかかっています。"), windowFont,
        Qt::black, face, false);

    CsvButton =
        new tk::TButton(Client(), QStringLiteral("CSVに書き出す"), QRect(600, 607, 128, 25));
    CsvButton->OnClick = [this] { exportCsv(); };
    CloseButton = new tk::TButton(Client(), QStringLiteral("とじる"), QRect(736, 607, 96, 25));
    CloseButton->setDefault(true);
    CloseButton->OnClick = [this] { accept(); };
    setTabOrder(CsvButton, CloseButton);

    // Comes last: clear() uses the labels, charts, apples, loaded pictures and CSV button, so they
    // must exist by now.
    showLoading();
}

// The charts may still point at progress_ when it is reset here; the SetMessage calls make them
// let go of it. The message goes to the upper chart, and the lower one stays blank.
void TRecordWindow::clear(const QString &message)
{
    games_.clear();
    progress_ = record::Progress();
    Summary->SetCaption(QString());
    TimeChart->SetMessage(message);
    MissChart->SetMessage(QString());
    // The nine pictures repeat over the twenty apples: apple 10 gets the first again, and apple 20
    // the second.
    for (int n = 1; n <= record::kApples; ++n)
        Apple[n]->SetPicture(applePictures_[std::size_t((n - 1) % 9)]);
    for (tk::TGraphicControl *legend : std::initializer_list<tk::TGraphicControl *>{
             LegendTitle, LegendScale, LegendFast, LegendSlow, LegendNote})
        legend->SetVisible(false);
    CsvButton->SetEnabled(false);
}

void TRecordWindow::showLoading()
{
    clear(kLoading);
}

void TRecordWindow::showReadError(const QString &reason)
{
    clear(QStringLiteral("記録を読み込めませんでした。\n") + reason);
}

void TRecordWindow::showRecord(const QList<record::GameRecord> &games)
{
    if (games.isEmpty()) {
        clear(kEmpty);
        return;
    }
    // Called even when a record is already shown, so nothing of the old one is left if the steps
    // below change.
    clear(QString());
    games_ = games;
    // today_ is asked at each call, so a window kept open past midnight counts the new day the
    // next time a record is shown.
    progress_ = record::Summarise(games_, today_());
    const record::Progress &p = progress_;
    // best, medianLast and medianFirst are dereferenced unchecked: the empty list has returned
    // above, and Summarise must set them for one game or more.
    Summary->SetCaption(
        QStringLiteral(
            "ぜんぶで %1回（きょう %2回）　ベスト %3　直近10回の中央値 %4（はじめの10回 %5）")
            .arg(p.games)
            .arg(p.today)
            .arg(FormatElapsedMs(*p.best), FormatElapsedMs(*p.medianLast),
                 FormatElapsedMs(*p.medianFirst)));
    // The charts keep a pointer to the member but measure their labels and columns during this
    // call, so progress_ must be complete first, and a later change to it needs another
    // SetProgress.
    TimeChart->SetProgress(&progress_);
    MissChart->SetProgress(&progress_);
    colourApples();
    CsvButton->SetEnabled(true);
}

// Colours are relative to this record: the lowest median is fully green and the highest fully red,
// however close they are, and equal medians make the whole tree green. With medians from 1200 to
// 3200 ms, an apple at 2200 is yellow.
void TRecordWindow::colourApples()
{
    const auto [fastest, slowest] =
        std::minmax_element(progress_.appleMedian.begin(), progress_.appleMedian.end());
    for (int n = 1; n <= record::kApples; ++n) {
        const quint32 median = progress_.appleMedian[std::size_t(n - 1)];
        // Starts from the stored picture, not the one on show: once tinted, the surround may no
        // longer be near-white, and the fill would not find it.
        Apple[n]->SetPicture(onColour(applePictures_[std::size_t((n - 1) % 9)],
                                      recordview::HeatColour(median, *fastest, *slowest)));
    }
    LegendFast->SetCaption(QStringLiteral("はやい %1").arg(FormatElapsedMs(*fastest)));
    LegendSlow->SetCaption(QStringLiteral("おそい %1").arg(FormatElapsedMs(*slowest)));
    for (tk::TGraphicControl *legend : std::initializer_list<tk::TGraphicControl *>{
             LegendTitle, LegendScale, LegendFast, LegendSlow, LegendNote})
        legend->SetVisible(true);
}

void TRecordWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape together with a modifier goes on to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    tk::TModalForm::keyPressEvent(event);
}

void TRecordWindow::exportCsv()
{
    // Qt's own dialog, not the desktop's: the same on every desktop and
    // without one; its texts in Japanese as far as it lets them be set.
    QFileDialog dialog(this, QStringLiteral("CSVに書き出す"),
                       QDir::home().filePath(QStringLiteral("練習の記録.csv")),
                       QStringLiteral("CSV ファイル (*.csv)"));
    // The dialog's own overwrite question is turned off because the one below asks it in Japanese.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added to a name typed without a suffix, and already part of what selectedFiles() returns, so
    // the check for an existing file sees the final name.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("種類："));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();

    if (QFileInfo::exists(fileName)) {
        QMessageBox ask(this);
        ask.setWindowTitle(windowTitle());
        // Plain text, so that a file name with characters such as < is shown as it is and not read
        // as markup.
        ask.setTextFormat(Qt::PlainText);
        ask.setIcon(QMessageBox::Question);
        ask.setText(QStringLiteral("%1 はもうあります。書きかえますか？")
                        .arg(QFileInfo(fileName).fileName()));
        QPushButton *yes = ask.addButton(QStringLiteral("書きかえる"), QMessageBox::AcceptRole);
        // The default button is the one that keeps the file, so pressing Enter at once overwrites
        // nothing.
        ask.setDefaultButton(ask.addButton(QStringLiteral("やめる"), QMessageBox::RejectRole));
        ask.exec();
        // Compared with yes rather than with the other button, so closing the box also counts as a
        // no.
        if (ask.clickedButton() != yes)
            return;
    }
    // Whole or not at all: a file half written is never left under the name.
    QSaveFile file(fileName);
    const QByteArray csv = record::ToCsv(games_);
    // The tests run in order, and commit() is reached only after a complete write. If one fails,
    // QSaveFile drops its temporary file when it is destroyed, and a file already under the name
    // keeps its content.
    if (file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit())
        return;
    QMessageBox failed(this);
    failed.setWindowTitle(windowTitle());
    failed.setTextFormat(Qt::PlainText);
    failed.setIcon(QMessageBox::Warning);
    // errorString() gives the reason for whichever of the steps failed.
    failed.setText(QStringLiteral("CSVを書き出せませんでした。\n%1").arg(file.errorString()));
    failed.exec();
}
