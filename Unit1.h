// The main window: the tree, the twenty apples, the basket, the stopwatch and
// count displays, the best-time panel, the buttons and the menu.
#pragma once

#include "toolkit/Controls.h"

#include <QMainWindow>

#include <array>

class QAction;

class TForm1 : public QMainWindow {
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

    // Game state.
    int kazu = 0;

    // Handlers.
    void FormCreate();
    void osimaiClick();
    void N2Click();
    void N3Click();
    void N4Click();
    void About2Click();

    /// Reads "besttime.txt" into the fifteen labels of the table.
    void LoadBestTimes();

private:
    void buildDesign();
    void buildBestTimePanel();
    void buildMenu();
};

extern TForm1 *Form1;
