/*
 * Lays out a fixed modal box: a bevelled panel with the picture and the text labels, and an OK
 * button below it that closes the box through accept().
 */
#include "windows/AboutBox.h"

#include "toolkit/Fonts.h"

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox()
    : tk::TModalForm(QStringLiteral("バージョン情報"), QSize(298, 213),
                     tk::designFont(tk::kPGothic, 12))
{
    // Colour and font are read from the form once and passed on, so the panel and its labels match
    // the client area.
    const QColor face = Client()->Color();
    const QFont windowFont = font();

    // Bounds inside the panel count from its own corner: Comments ends at 8 + 265 = 273 of 281
    // pixels. The panel ends at y = 169, 11 pixels above the button.
    Panel1 = new tk::TPanel(Client(), QRect(8, 8, 281, 161), face, tk::TPanel::Bevel::Lowered,
                            tk::TPanel::Bevel::Raised);
    ProgramIcon = Panel1->add<tk::TImage>(QStringLiteral("ProgramIcon"), QRect(8, 8, 57, 57));
    ProgramIcon->SetStretch(true);
    ProgramIcon->SetPicture(tk::EmbeddedPicture(QStringLiteral(":/embedded/emblem.bmp")));
    ProductName = Panel1->add<tk::TLabel>(
        QStringLiteral("ProductName"), QRect(88, 16, 107, 24), QStringLiteral("ぽてりん"),
        tk::designFont(tk::kPGothic, 24, true, true), QColor(0x80, 0x00, 0x00), face, true);
    Version = Panel1->add<tk::TLabel>(QStringLiteral("Version"), QRect(184, 48, 82, 16),
                                      QStringLiteral("Version 2.00"),
                                      tk::designFont(tk::kPGothic, 16), Qt::red, face, true);
    Copyright = Panel1->add<tk::TLabel>(
        QStringLiteral("Copyright"), QRect(8, 72, 260, 24), QStringLiteral("© 2026 ぽてりん工房"),
        tk::designFont(tk::kPGothic, 24, true), Qt::blue, face, true);
    Comments = Panel1->add<tk::TLabel>(QStringLiteral("Comments"), QRect(8, 128, 265, 17),
                                       QStringLiteral("ドラッグアンドドロップの練習ソフトです。"),
                                       windowFont, Qt::black, face, false);
    Comments->SetWordWrap(true);
    Label1 = Panel1->add<tk::TLabel>(QStringLiteral("Label1"), QRect(184, 96, 83, 12),
                                     QStringLiteral("作：ぽてりん組"), windowFont, Qt::black, face,
                                     true);

    // Centred by hand: (298 - 75) / 2 gives 111. A new width for the form needs a new left edge
    // here.
    OKButton = new tk::TButton(Client(), QStringLiteral("OK"), QRect(111, 180, 75, 25));
    OKButton->setDefault(true);
    OKButton->OnClick = [this] { accept(); };
}
