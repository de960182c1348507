#include "windows/NameDialog.h"

#include "besttimes/BestTimes.h"
#include "toolkit/Fonts.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>

TDlg *Dlg = nullptr;

namespace {

// A name goes into the best-time file as code page 932 bytes: at most 16 of
// them, so 16 half-width or 8 full-width characters. The field keeps what fits
// of every insertion, typed, committed by an input method or pasted: the
// inserted characters in order while they fit, never half of a double-byte
// one. An insertion holding a character the code page cannot hold, or a line
// break, is refused whole. A character the code page holds under another form
// (〜 from an input method) is shown at once in the form the file reads back.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &cursor) const override
    {
        if (input.contains(QLatin1Char('\n')) || input.contains(QLatin1Char('\r')))
            return Invalid;
        // One UTF-16 unit for another: the cursor stays where it was.
        input = besttimes::ToCp932Forms(input);
        if (!besttimes::IsCp932Encodable(input))
            return Invalid;
        if (besttimes::EncodeCp932(input).size() > TDlg::kNameBytes) {
            // The insertion ends at the cursor; what follows the cursor and what
            // precedes the insertion were there before.
            const qsizetype after = input.size() - cursor;
            qsizetype before = 0;
            const qsizetype shared = std::min<qsizetype>(cursor, accepted_.size() - after);
            while (before < shared && input[before] == accepted_[before])
                ++before;
            const QString head = input.left(before);
            const QString tail = input.right(after);
            const QString kept =
                besttimes::FitCp932(input.mid(before, cursor - before),
                                    TDlg::kNameBytes - besttimes::EncodeCp932(head + tail).size());
            input = head + kept + tail;
            cursor = int(before + kept.size());
        }
        accepted_ = input;
        return Acceptable;
    }

private:
    // The text as last accepted: what an edit started from.
    mutable QString accepted_;
};

} // namespace

TDlg::TDlg()
    : tk::TModalForm(QStringLiteral("名前登録！"), QSize(339, 132),
                     tk::designFont(tk::kPGothic, 12))
{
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
}

void TDlg::showEvent(QShowEvent *event)
{
    // The field has the focus at the first showing, as the first in the tab
    // order; later showings give it back to whichever control had it.
    if (focusWidget() == nullptr)
        Edit1->setFocus(Qt::OtherFocusReason);
    tk::TModalForm::showEvent(event);
}
