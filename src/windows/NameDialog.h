// The name entry dialog, TDlg, shown when a finishing time enters the best-time table.
#pragma once

#include "toolkit/Button.h"
#include "toolkit/GraphicControls.h"
#include "toolkit/ModalForm.h"

#include <QLineEdit>

class TDlg : public tk::TModalForm {
public:
    /// The longest name, in code page 932 bytes.
    static constexpr int kNameBytes = 16;

    TDlg();

    tk::TBevel *Bevel1 = nullptr;
    tk::TLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    tk::TButton *OKBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

extern TDlg *Dlg;
