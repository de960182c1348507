#include "Unit2.h"

#include "toolkit/Fonts.h"

#include <QLineEdit>

TDlg *Dlg = nullptr;

TDlg::TDlg(TDlg *&reference)
    : tk::TModalForm(QStringLiteral("名前登録！"), QSize(339, 132),
                     tk::designFont(tk::kPGothic, 12))
{
    reference = this;
    tk::GraphicHost *client = Client();
    Bevel1 = client->add<tk::TBevel>(QStringLiteral("Bevel1"), QRect(8, 8, 321, 81), true);
    Label1 = client->add<tk::TLabel>(QStringLiteral("Label1"), QRect(32, 16, 281, 19),
                                     QStringLiteral("やったね！名前を登録しよう！"),
                                     tk::designFont(tk::kGothic, 19, true), Qt::red,
                                     client->Color(), false);

    Edit1 = new QLineEdit(client);
    Edit1->setGeometry(40, 40, 249, 35);
    Edit1->setFont(tk::designFont(tk::kGothic, 27, true));
    Edit1->setMaxLength(16);

    OKBtn = new tk::TButton(client, QStringLiteral("OK"), QRect(132, 96, 75, 25));
    OKBtn->setDefault(true);
    OKBtn->OnClick = [this] { accept(); };
    setTabOrder(Edit1, OKBtn);
}
