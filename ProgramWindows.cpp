/*
 * Builds the three windows through their global pointers, taking ownership of each before the next
 * is made, and destroys them in reverse, clearing each pointer.
 */
#include "ProgramWindows.h"

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "toolkit/Application.h"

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
    aboutBox_.reset();
    AboutBox = nullptr;
    dlg_.reset();
    Dlg = nullptr;
    form1_.reset();
    Form1 = nullptr;
}
