/*
 * Creates and owns the program's windows; the main window comes first, as its constructor
 * registers the embedded pictures.
 */
#include "windows/ProgramWindows.h"

#include "toolkit/Form.h"
#include "windows/AboutBox.h"
#include "windows/MainWindow.h"
#include "windows/NameDialog.h"

ProgramWindows::ProgramWindows()
{
    tk::CreateForm(Form1);
    form1_.reset(Form1);
    tk::CreateForm(Dlg);
    dlg_.reset(Dlg);
    tk::CreateForm(AboutBox);
    aboutBox_.reset(AboutBox);
    form1_->SetDialogs(*dlg_, *aboutBox_);
}

ProgramWindows::~ProgramWindows()
{
    // Reverse order of creation; each global is cleared after its window is gone.
    aboutBox_.reset();
    AboutBox = nullptr;
    dlg_.reset();
    Dlg = nullptr;
    form1_.reset();
    Form1 = nullptr;
}
