#include "Unit2.h"

#include "besttimes/BestTimes.h"
#include "toolkit/Fonts.h"

#include <QLineEdit>
#include <QValidator>

TDlg *Dlg = nullptr;

namespace {

// A name goes into the best-time file as code page 932 bytes: at most 16 of
// them, so 16 half-width or 8 full-width characters. A character that would
// cross the limit is refused whole, as is one the code page cannot hold.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        if (input.contains(QLatin1Char('\n')) || input.contains(QLatin1Char('\r')))
            return Invalid;
        if (!besttimes::IsCp932Encodable(input) ||
            besttimes::EncodeCp932(input).size() > TDlg::kNameBytes)
            return Invalid;
        return Acceptable;
    }
};

} // namespace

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
    Edit1->setValidator(new NameValidator(Edit1));

    OKBtn = new tk::TButton(client, QStringLiteral("OK"), QRect(132, 96, 75, 25));
    OKBtn->setDefault(true);
    OKBtn->OnClick = [this] { accept(); };
    setTabOrder(Edit1, OKBtn);
}
