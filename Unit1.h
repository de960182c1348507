// The main window: the tree, the twenty apples, the basket, the stopwatch and
// count displays, the best-time panel, the buttons and the menu.
#pragma once

#include "HTimer.h"
#include "besttimes/BestTimes.h"
#include "game/Game.h"
#include "media/DropSound.h"
#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Timer.h"

#include <array>

class QAction;

class TForm1 : public tk::TForm, public game::GamePort {
public:
    static constexpr int kApples = 20;
    static constexpr int kRanks = 5;
    static constexpr QSize kClientSize{842, 615};

    /// Builds the window from its design, then runs FormCreate. The reference is
    /// set before anything else, so handlers may use it from the start.
    explicit TForm1(TForm1 *&reference);

    /// Shows the window centred on the screen.
    void ShowCentered();

    // Graphic controls, bottom to top.
    tk::GraphicHost *Client = nullptr;
    tk::TImage *Image1 = nullptr;
    tk::TLabel *Label1 = nullptr;
    tk::TLabel *lkazu = nullptr;
    tk::TLabel *Label2 = nullptr;
    std::array<tk::TImage *, kApples + 1> ap{}; // ap[1] .. ap[20]
    tk::TLabel *elapLabel = nullptr;
    tk::TImage *kago = nullptr;
    tk::TLabel *Label6 = nullptr;
    tk::TLabel *cdl = nullptr;

    // Windowed controls.
    tk::TButton *osimai = nullptr;
    tk::TButton *hajime = nullptr;
    tk::TPanel *Panel1 = nullptr;
    tk::TButton *hajime1 = nullptr;
    tk::TButton *reset = nullptr;

    // The best-time table on the panel, rank 1 .. 5.
    std::array<tk::TLabel *, kRanks + 1> name{};
    std::array<tk::TLabel *, kRanks + 1> time{};
    std::array<tk::TLabel *, kRanks + 1> elap{};
    tk::TLabel *Label3 = nullptr;

    // The menu.
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *About2 = nullptr;

    /// The drop sound player, and the wave file it opens from the working folder.
    media::DropSound MP1;
    static inline const QString kDropSoundFile = QStringLiteral("Tyarin.wav");
    /// The blink tick, the countdown tick and the game's stopwatch.
    tk::TTimer Timer0;
    tk::TTimer hajimetimer;
    THITimer HITimer;

    /// The game and its state.
    game::Game game{*this};

    /// The best-time table, as the file's bytes, which the panel's labels show,
    /// and the lines of the best-time file.
    besttimes::Table bestTimes;
    besttimes::LineStore Memo1;

    // Handlers.
    void FormCreate();
    void osimaiClick();
    void N2Click();
    void N3Click();
    void N4Click();
    void About2Click();

    /// Reads "besttime.txt" into the table.
    void LoadBestTimes();
    /// Shows the table in the panel's labels.
    void ShowBestTimes();

    // The window as the game sees it.
    int appleLeft(int n) const override { return ap[n]->Left(); }
    int appleTop(int n) const override { return ap[n]->Top(); }
    int appleWidth(int n) const override { return ap[n]->Width(); }
    int appleHeight(int n) const override { return ap[n]->Height(); }
    void setAppleLeft(int n, int left) override { ap[n]->SetLeft(left); }
    void setAppleTop(int n, int top) override { ap[n]->SetTop(top); }
    bool appleVisible(int n) const override { return ap[n]->Visible(); }
    void setAppleVisible(int n, bool visible) override { ap[n]->SetVisible(visible); }
    void setAppleDragMode(int n, game::DragMode mode) override;
    void bringAppleToFront(int n) override { ap[n]->BringToFront(); }
    int basketLeft() const override { return kago->Left(); }
    int basketTop() const override { return kago->Top(); }
    void bringBasketToFront() override { kago->BringToFront(); }
    void loadBasketPicture(const QString &fileName) override;
    void playDropSound() override { MP1.Play(); }
    void setCountCaption(const QString &caption) override { lkazu->SetCaption(caption); }
    void setElapsedCaption(const QString &caption) override { elapLabel->SetCaption(caption); }
    void setCountdownCaption(const QString &caption) override { cdl->SetCaption(caption); }
    void setCountdownVisible(bool visible) override { cdl->SetVisible(visible); }
    void setStartEnabled(bool enabled) override { hajime1->SetEnabled(enabled); }
    void clickHiddenStart() override { hajime->Click(); }
    void setCountdownInterval(quint32 interval) override { hajimetimer.SetInterval(interval); }
    void setBlinkInterval(quint32 interval) override { Timer0.SetInterval(interval); }
    void stopwatchStart() override { HITimer.Start(); }
    void stopwatchStop() override { HITimer.Stop(); }
    quint32 stopwatchElapsed() const override { return HITimer.ElapsedTime(); }
    void setStopwatchInterval(quint32 interval) override { HITimer.SetInterval(interval); }
    void rankBestTime() override { RankBestTime(); }
    void saveBestTimes() override { SaveBestTimes(); }

    /// Enters the final time into the best-time table if it beats a rank.
    void RankBestTime();
    /// Writes the best-time table to "besttime.txt".
    void SaveBestTimes();

private:
    /// The apple's number, or 0 for any other control.
    int appleNumber(const tk::TImage *control) const;
    void wireDragging();
    void wireGameFlow();
    void buildDesign();
    void buildBestTimePanel();
    void buildMenu();
};

extern TForm1 *Form1;
