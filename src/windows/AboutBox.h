// The About box, TAboutBox: the product, its version and its makers.
#pragma once

#include "toolkit/Button.h"
#include "toolkit/GraphicControls.h"
#include "toolkit/GraphicHost.h"
#include "toolkit/ModalForm.h"

class TAboutBox : public tk::TModalForm {
public:
    TAboutBox();

    tk::TPanel *Panel1 = nullptr;
    tk::TImage *ProgramIcon = nullptr;
    tk::TLabel *ProductName = nullptr;
    tk::TLabel *Version = nullptr;
    tk::TLabel *Copyright = nullptr;
    tk::TLabel *Comments = nullptr;
    tk::TLabel *Label1 = nullptr;
    tk::TButton *OKButton = nullptr;
};

extern TAboutBox *AboutBox;
