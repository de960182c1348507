/*
 * Builds the game's window and joins it to the game object. The constructor creates the controls,
 * then the menu, then the event handlers, and last opens the sound and loads the best times. Input
 * flows from a control's event to a method of game, with dragged controls turned into apple
 * numbers; the game answers through MainWindowPort, which sets captions, positions and timers on
 * these same controls. Menu items press the matching buttons, so both ways in share one handler.
 * The two dialogs are built elsewhere and must be handed over with SetDialogs before the game or
 * the menu needs them.
 */
#include "windows/MainWindow.h"

#include "besttimes/BestTimes.h"
#include "toolkit/ErrorBoxes.h"
#include "toolkit/Fonts.h"
#include "toolkit/Placement.h"
#include "windows/AboutBox.h"
#include "windows/MainWindowPort.h"
#include "windows/NameDialog.h"
#include "windows/PracticeRecord.h"

#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>

TForm1 *Form1 = nullptr;

// Q_INIT_RESOURCE must be expanded outside any namespace, so this function stays at global scope
// and not among the helpers below.
static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}

namespace {

// Colours of the design.
const QColor clWhite(0xFF, 0xFF, 0xFF);
const QColor clBlack(0x00, 0x00, 0x00);
const QColor clRed(0xFF, 0x00, 0x00);
const QColor clNavy(0x00, 0x00, 0x80);
const QColor clYellow(0xFF, 0xFF, 0x00);
const QColor clLime(0x00, 0xFF, 0x00);
const QColor clSilver(0xC0, 0xC0, 0xC0);

constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

// Completes the resource path: "tree.bmp" is looked up as ":/embedded/tree.bmp".
QImage embedded(const QString &name)
{
    return tk::EmbeddedPicture(QStringLiteral(":/embedded/") + name);
}

} // namespace

// Members are initialised in the order of their declaration, so port_ exists when game binds to
// it. The port stores just a reference to the window here; the controls its calls reach are null
// until buildDesign has run.
TForm1::TForm1()
    : port_(std::make_unique<MainWindowPort>(*this)), game(*port_),
      practiceRecord_(std::make_unique<PracticeRecord>(*this))
{
    game.setEvents(practiceRecord_.get());
    // Has to come before the first embedded picture is asked for, which is the window icon a few
    // lines down.
    initAssets();
    setWindowTitle(QStringLiteral("ぽてりん＜Ver　1.00＞"));
    // With CustomizeWindowHint the default title bar buttons are dropped and only the listed ones
    // come back, so no minimise or maximise button is requested.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(
        QPixmap::fromImage(tk::EmbeddedPicture(QStringLiteral(":/embedded/icon.png"), "PNG"))));
    setFont(tk::designFont(tk::kPGothic, 12));

    // buildDesign must be first: both wire methods dereference the controls it creates. The menu's
    // handlers touch the buttons only when an item is chosen.
    buildDesign();
    buildMenu();
    wireDragging();
    wireGameFlow();
    // A first estimate from the size hint; ShowCentered sets the size again from the menu bar's
    // real height.
    resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());

    // Loaded notifications, in design order. The media player opens its sound as
    // soon as the window is built: a sound that cannot be opened is fatal, the
    // error leaves the constructor. The stopwatch arms nothing with interval 0.
    MP1.Open(kDropSoundFile);
    game.HITimer.Loaded();

    tk::guarded([this] { FormCreate(); });
}

// Members are destroyed in reverse order of declaration: practiceRecord_, then game, then port_.
// The port thus outlives the game that holds it, and reordering the declarations in the header
// would change that.
TForm1::~TForm1()
{
    game.setEvents(nullptr); // the practice record goes before the game
}

// Keeps plain pointers and takes no ownership. AskName and About2Click dereference them directly,
// so this must have run before either can be reached.
void TForm1::SetDialogs(TDlg &nameDialog, TAboutBox &aboutBox)
{
    nameDialog_ = &nameDialog;
    aboutBox_ = &aboutBox;
}

// The order of the add calls is the stacking order, bottom to top, so moving a block changes what
// covers what. Image1 comes first and lies behind everything else.
void TForm1::buildDesign()
{
    Client = new tk::GraphicHost(this);
    setCentralWidget(Client);

    const QFont extraBold12 = tk::designFont(tk::kExtraBold, 12);
    Image1 = Client->add<tk::TImage>(QStringLiteral("Image1"), QRect(8, 0, 825, 609));
    Image1->SetStretch(true);
    Image1->SetPicture(embedded(QStringLiteral("tree.bmp")));
    Label1 =
        Client->add<tk::TLabel>(QStringLiteral("Label1"), QRect(248, 456, 48, 12),
                                QStringLiteral("げんざい"), extraBold12, Qt::black, clWhite, true);
    lkazu = Client->add<tk::TLabel>(QStringLiteral("lkazu"), QRect(256, 472, 65, 57),
                                    QStringLiteral("0"), tk::designFont(tk::kExtraBold, 48), clRed,
                                    clWhite, false, kCentred);
    Label2 = Client->add<tk::TLabel>(QStringLiteral("Label2"), QRect(304, 520, 25, 25),
                                     QStringLiteral("こ"), tk::designFont(tk::kExtraBold, 16),
                                     Qt::black, clWhite, false, kCentred);

    // Nine pictures for twenty apples, each decoded once and shared.
    std::array<QImage, 9> apples;
    // The picture index repeats every nine apples: for n = 14, (14 - 1) % 9 is 4, so slot 4 is
    // used and filled from apple5.bmp. Apples 1, 10 and 19 share apple1.bmp. A null image marks a
    // slot that has not been loaded yet.
    auto addApple = [this, &apples](int n) {
        const game::Place d = game::DesignPlace(n);
        ap[n] =
            Client->add<tk::TImage>(QStringLiteral("ap%1").arg(n), QRect(d.left, d.top, 65, 65));
        ap[n]->SetStretch(true);
        QImage &picture = apples[std::size_t((n - 1) % 9)];
        if (picture.isNull())
            picture = embedded(QStringLiteral("apple%1.bmp").arg((n - 1) % 9 + 1));
        ap[n]->SetPicture(picture);
    };
    for (int n = 1; n <= 10; ++n)
        addApple(n);
    // Added between apples 10 and 11, so at first the stopwatch lies over apples 1 to 10 and under
    // 11 to 20. This is why the apples are added in two loops.
    elapLabel =
        Client->add<tk::TLabel>(QStringLiteral("elapLabel"), QRect(24, 24, 217, 35),
                                QStringLiteral("0'00\"00"), tk::designFont(tk::kPGothic, 35),
                                Qt::black, clWhite, false, Qt::AlignLeft | Qt::AlignVCenter);
    for (int n = 11; n <= game::kApples; ++n)
        addApple(n);

    kago = Client->add<tk::TImage>(QStringLiteral("kago"), QRect(744, 459, 89, 150));
    kago->SetAutoSize(true);
    kago->SetPicture(embedded(QStringLiteral("basket.bmp")));
    Label6 = Client->add<tk::TLabel>(QStringLiteral("Label6"), QRect(16, 8, 141, 19),
                                     QStringLiteral("あなたのタイム"),
                                     tk::designFont(tk::kGothic, 19, true), clRed, clWhite, true);
    // The countdown starts empty and hidden; the game fills and shows it through the port's
    // setCountdownCaption and setCountdownVisible.
    cdl = Client->add<tk::TLabel>(QStringLiteral("cdl"), QRect(232, 72, 345, 377), QString(),
                                  tk::designFont(tk::kGothic, 200, true), clYellow, clNavy, false,
                                  kCentred);
    cdl->SetVisible(false);

    // Windowed controls, in tab order; none overlaps another.
    osimai = new tk::TButton(Client, QStringLiteral("おしまい"), QRect(752, 72, 75, 25));
    osimai->OnClick = [this] { osimaiClick(); };
    // Hidden but still in use: the game presses it through the port's clickHiddenStart, and its
    // OnClick leads to game.hajimeClick.
    hajime = new tk::TButton(Client, QStringLiteral("隠れはじめ"), QRect(752, 136, 73, 25));
    hajime->setVisible(false);
    buildBestTimePanel();
    hajime1 = new tk::TButton(Client, QStringLiteral("はじめ"), QRect(752, 8, 75, 25));
    reset = new tk::TButton(Client, QStringLiteral("リセット"), QRect(752, 40, 75, 25));
    // The buttons are not created in the order in which Tab should visit them, so the chain is set
    // by hand: osimai, hajime1, reset.
    setTabOrder(osimai, hajime1);
    setTabOrder(hajime1, reset);
    osimai->setFocus(Qt::OtherFocusReason);
}

// Fills the panel from a table, one row a label, then adds the elap labels in a loop. Index 0 of
// name, time and elap stays null, so that a rank is its own index.
void TForm1::buildBestTimePanel()
{
    Panel1 = new tk::TPanel(Client, QRect(24, 360, 201, 241), clBlack, tk::TPanel::Bevel::Raised);

    struct LabelDesign {
        // Address of the pointer that receives the new label: a member for labels that can change
        // later, a local for the fixed rank captions.
        tk::TLabel **target;
        const char *name;
        QRect bounds;
        const char *caption;
        const QString &face;
        int height;
        bool bold;
        QColor color;
        bool autoSize;
        Qt::Alignment alignment;
    };
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    // Eight full-width characters, the longest such name that fits the name dialog's limit of 16
    // code page 932 bytes.
    const char *const noName = "○○○○○○○○";
    const char *const noTime = "0'00\"00.000";
    const char *const noElap = "000000000";
    tk::TLabel *label4 = nullptr, *label5 = nullptr, *label9 = nullptr, *label11 = nullptr,
               *label12 = nullptr;
    const auto &G = tk::kGothic;
    const auto &P = tk::kPGothic;
    // In the design's order; none of them overlaps another.
    const LabelDesign design[] = {
        {&Label3,
         "Label3",
         {16, 8, 161, 21},
         "ベストタイム",
         G,
         21,
         true,
         clWhite,
         false,
         Qt::AlignHCenter | Qt::AlignTop},
        {&label4, "Label4", {8, 40, 41, 19}, "１位", G, 19, true, clYellow, true, left},
        {&name[1], "name1", {56, 32, 120, 15}, noName, G, 15, false, clYellow, false, left},
        {&time[1], "time1", {88, 48, 88, 15}, noTime, G, 15, false, clYellow, true, left},
        {&label5, "Label5", {8, 80, 41, 19}, "２位", G, 19, true, clSilver, true, left},
        {&name[2], "name2", {56, 72, 120, 15}, noName, G, 15, false, clSilver, false, left},
        {&name[3], "name3", {56, 112, 120, 15}, noName, G, 15, false, clRed, false, left},
        {&time[2], "time2", {88, 88, 88, 15}, noTime, G, 15, false, clSilver, true, left},
        {&label9, "Label9", {8, 120, 41, 19}, "３位", G, 19, true, clRed, true, left},
        {&time[3], "time3", {88, 128, 88, 15}, noTime, G, 15, false, clRed, true, left},
        {&label11, "Label11", {16, 160, 27, 16}, "４位", P, 16, false, clLime, true, left},
        {&label12, "Label12", {16, 200, 27, 16}, "５位", P, 16, false, clLime, true, left},
        {&name[4], "name4", {80, 152, 96, 12}, noName, P, 12, false, clLime, true, left},
        {&time[4], "time4", {112, 168, 66, 12}, noTime, G, 12, false, clLime, true, left},
        {&name[5], "name5", {80, 192, 96, 12}, noName, P, 12, false, clLime, true, left},
        {&time[5], "time5", {112, 208, 66, 12}, noTime, G, 12, false, clLime, true, left},
    };
    // Captions hold Japanese text and are decoded as UTF-8; the object names are plain ASCII, for
    // which Latin-1 is enough.
    for (const LabelDesign &d : design) {
        *d.target = Panel1->add<tk::TLabel>(
            QString::fromLatin1(d.name), d.bounds, QString::fromUtf8(d.caption),
            tk::designFont(d.face, d.height, d.bold), d.color, clBlack, d.autoSize, d.alignment);
    }
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        // Rows are 40 pixels apart: rank 1 is at y = 64 and rank 5 at 224, ending at 236 within
        // the panel's 241. The labels are hidden, yet ShowBestTimes keeps their captions up to
        // date.
        elap[r] = Panel1->add<tk::TLabel>(
            QStringLiteral("elap%1").arg(r), QRect(8, 24 + 40 * r, 57, 12),
            QString::fromLatin1(noElap), tk::designFont(G, 12), clWhite, clBlack, false, right);
        elap[r]->SetVisible(false);
    }
}

void TForm1::buildMenu()
{
    auto addItem = [this](QMenu *menu, const QString &caption, void (TForm1::*handler)()) {
        QAction *item = menu->addAction(caption);
        // The handler pointer is captured by value because the connection outlives this call.
        // Passing the window as context ends the connection when the window is destroyed.
        connect(item, &QAction::triggered, this,
                [this, handler] { tk::guarded([this, handler] { (this->*handler)(); }); });
        return item;
    };
    // The menu belongs to the window, as designed, never to a desktop-wide menu bar.
    menuBar()->setNativeMenuBar(false);
    QMenu *N1 = menuBar()->addMenu(QStringLiteral("ぽてりん"));
    N2 = addItem(N1, QStringLiteral("はじめ"), &TForm1::N2Click);
    N3 = addItem(N1, QStringLiteral("リセット"), &TForm1::N3Click);
    // Beyond the design: the practice record, above おしまい.
    Kiroku = addItem(N1, QStringLiteral("練習の記録"), &TForm1::KirokuClick);
    N4 = addItem(N1, QStringLiteral("おしまい"), &TForm1::N4Click);
    QMenu *About1 = menuBar()->addMenu(QStringLiteral("バージョン情報"));
    About2 = addItem(About1, QStringLiteral("バージョン情報"), &TForm1::About2Click);
}

void TForm1::ShowCentered()
{
    // The menu bar's height is settled once the layout has run.
    layout()->activate();
    // kClientSize leaves out the menu bar: a bar 22 pixels high gives a window content of 842 by
    // 637. The size must be final before the window is centred.
    resize(kClientSize.width(), kClientSize.height() + menuBar()->height());
    // On a screen smaller than the window the title bar stays on the screen.
    tk::CentreOnScreen(*this);
    show();
}

// Each handler captures its apple number by value, since it runs long after the loop has ended.
// The source of a drag is passed on as a number, 0 if it is not an apple. The unnamed bool & is
// left untouched, so the value the caller put there stands.
void TForm1::wireDragging()
{
    using tk::DragState;
    using tk::TImage;
    for (int n = 1; n <= game::kApples; ++n) {
        ap[n]->OnDragOver = [this, n](TImage *, TImage *source, int x, int y, DragState, bool &) {
            // A drag begins over the apple it carries: the sound device, if it
            // rests, starts now, and runs by the time the apple lands.
            MP1.Wake();
            game.apDragOver(n, appleNumber(source), x, y);
        };
        ap[n]->OnDragDrop = [this, n](TImage *, TImage *source, int, int) {
            game.apDragDrop(n, appleNumber(source));
        };
        ap[n]->OnMouseDown = [this, n](tk::TGraphicControl *, Qt::MouseButton, int, int) {
            game.apMouseDown(n);
        };
        // What the practice record counts: each drag of the apple, and where it ended.
        ap[n]->OnStartDrag = [this, n](TImage *) { game.apStartDrag(n); };
        // Only a drag that ends on the basket itself counts as a hit; for any other target, a null
        // pointer included, the comparison gives false.
        ap[n]->OnEndDrag = [this, n](TImage *, TImage *target) {
            game.apEndDrag(n, target == kago);
        };
    }
    Image1->OnDragOver = [this](TImage *, TImage *source, int x, int y, DragState, bool &) {
        game.Image1DragOver(appleNumber(source), x, y);
    };
    kago->OnDragOver = [this](TImage *, TImage *source, int x, int y, DragState, bool &) {
        game.kagoDragOver(appleNumber(source), x, y);
    };
    kago->OnDragDrop = [this](TImage *, TImage *source, int, int) {
        game.kagoDragDrop(appleNumber(source));
    };
}

// Buttons and timers only forward to the game, which keeps the state and answers through the port.
void TForm1::wireGameFlow()
{
    hajime1->OnClick = [this] { game.hajime1Click(); };
    reset->OnClick = [this] { game.resetClick(); };
    hajime->OnClick = [this] { game.hajimeClick(); };
    hajimetimer.OnTimer = [this] { game.hajimetimerTimer(); };
    Timer0.OnTimer = [this] { game.Timer0Timer(); };
    // The stopwatch is a member of the game, not of the window, so its event is set through game.
    game.HITimer.OnTimer = [this](THITimer *) { tk::guarded([this] { game.HITimerTimer(); }); };
}

// Compares pointers from 1 to kApples. Once buildDesign has filled these entries none is null, so
// a null control gives 0 as well.
int TForm1::appleNumber(const tk::TImage *control) const
{
    for (int n = 1; n <= game::kApples; ++n) {
        if (ap[n] == control)
            return n;
    }
    return 0;
}

// Called by the constructor once the controls and handlers are in place.
void TForm1::FormCreate()
{
    game.kazu = 0;
    game.LoadBestTimes();
}

// The table holds code page 932 bytes, so each field is decoded before it becomes a caption.
// Labels for all ranks must exist by now.
void TForm1::ShowBestTimes(const besttimes::Table &table)
{
    for (int r = 1; r <= besttimes::kRanks; ++r) {
        name[r]->SetCaption(besttimes::DecodeCp932(table.name(r)));
        time[r]->SetCaption(besttimes::DecodeCp932(table.time(r)));
        elap[r]->SetCaption(besttimes::DecodeCp932(table.elap(r)));
    }
}

// The dialog object is reused, so without the clearing the previous name would still be in the
// field. The result of ShowModal is not looked at: however the dialog is closed, the text in the
// field is returned, and that may be empty.
QString TForm1::AskName()
{
    nameDialog_->Edit1->setText(QString());
    nameDialog_->ShowModal();
    return nameDialog_->Edit1->text();
}

void TForm1::osimaiClick()
{
    close();
}

// Presses the button instead of calling the game, so a change to the button's handler reaches the
// menu too; N3Click and N4Click do the same.
void TForm1::N2Click()
{
    hajime1->Click();
}

void TForm1::N3Click()
{
    reset->Click();
}

void TForm1::N4Click()
{
    osimai->Click();
}

void TForm1::About2Click()
{
    aboutBox_->ShowModal();
}

void TForm1::KirokuClick()
{
    practiceRecord_->ShowWindow();
}
