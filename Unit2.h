// The name entry dialog, shown when a finishing time enters the best-time table.
#pragma once

#include "toolkit/ModalForm.h"

#include <QLineEdit>

class TDlg : public tk::TModalForm {
public:
    /// The longest name, in code page 932 bytes.
    static constexpr int kNameBytes = 16;

    explicit TDlg(TDlg *&reference);

    tk::TBevel *Bevel1 = nullptr;
    tk::TLabel *Label1 = nullptr;
    tk::MadeOnFirstUse<QLineEdit> Edit1{[this] { return makeEdit1(); }};
    tk::TButton *OKBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *makeEdit1();
};

extern TDlg *Dlg;
