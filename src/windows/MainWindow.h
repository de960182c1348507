// The main window, TForm1: the tree, the twenty apples, the basket, the stopwatch and
// count displays, the best-time panel, the buttons and the menu.
#pragma once

#include "besttimes/BestTimes.h"
#include "game/Game.h"
#include "media/DropSound.h"
#include "toolkit/Button.h"
#include "toolkit/Form.h"
#include "toolkit/GraphicControls.h"
#include "toolkit/GraphicHost.h"
#include "toolkit/Timer.h"

#include <array>
#include <memory>

class QAction;
class MainWindowPort;
class PracticeRecord;
class TAboutBox;
class TDlg;

class TForm1 : public tk::TForm {
public:
    static constexpr QSize kClientSize{842, 615};

    /// Builds the window from its design, then runs FormCreate. Made through
    /// tk::CreateForm(Form1), so Form1 is set before anything else and handlers
    /// may use it from the start.
    TForm1();
    ~TForm1() override;

    /// Shows the window centred on the screen.
    void ShowCentered();
    /// The dialogs the window opens, which start-up builds after it: the name
    /// dialog for a new best time and the About box.
    void SetDialogs(TDlg &nameDialog, TAboutBox &aboutBox);

    // Graphic controls, bottom to top.
    tk::GraphicHost *Client = nullptr;
    tk::TImage *Image1 = nullptr;
    tk::TLabel *Label1 = nullptr;
    tk::TLabel *lkazu = nullptr;
    tk::TLabel *Label2 = nullptr;
    std::array<tk::TImage *, game::kApples + 1> ap{}; // ap[1] .. ap[20]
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
    std::array<tk::TLabel *, besttimes::kRanks + 1> name{};
    std::array<tk::TLabel *, besttimes::kRanks + 1> time{};
    std::array<tk::TLabel *, besttimes::kRanks + 1> elap{};
    tk::TLabel *Label3 = nullptr;

    // The menu.
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *Kiroku = nullptr; // 練習の記録, beyond the design
    QAction *N4 = nullptr;
    QAction *About2 = nullptr;

    /// The drop sound player, and the wave file it opens from the working folder.
    media::DropSound MP1;
    static inline const QString kDropSoundFile = QStringLiteral("Tyarin.wav");
    /// The blink tick and the countdown tick.
    tk::TTimer Timer0;
    tk::TTimer hajimetimer;

private:
    /// The window as the game sees it; made before the game, which holds it.
    std::unique_ptr<MainWindowPort> port_;

public:
    /// The game: its state, its stopwatch HITimer and its best times.
    game::Game game;

    // Handlers.
    void FormCreate();
    void osimaiClick();
    void N2Click();
    void N3Click();
    void N4Click();
    void About2Click();
    /// The practice record's window (beyond the design).
    void KirokuClick();

    /// Shows the best-time table in the panel's labels.
    void ShowBestTimes(const besttimes::Table &table);
    /// Asks for a name with the name dialog: the field emptied, the dialog
    /// shown modally, the field's text once it is closed.
    QString AskName();

private:
    /// The apple's number, or 0 for any other control.
    int appleNumber(const tk::TImage *control) const;
    void wireDragging();
    void wireGameFlow();
    void buildDesign();
    void buildBestTimePanel();
    void buildMenu();

    TDlg *nameDialog_ = nullptr;
    TAboutBox *aboutBox_ = nullptr;

public:
    /// The practice record, beyond the design: hears the game's flow from the
    /// first game on (the game holds it), and opens its window.
    std::unique_ptr<PracticeRecord> practiceRecord_;
};

extern TForm1 *Form1;
