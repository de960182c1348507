// The program's three windows, built in start-up order and destroyed together.
#pragma once

#include <memory>

class TForm1;
class TDlg;
class TAboutBox;

class ProgramWindows {
public:
    /// Builds the main window (whose creation handler reads the best times), then
    /// the name dialog, then the About box, all hidden, and hands the dialogs to
    /// the main window. An error while a window is built leaves the
    /// constructor; the windows built so far are destroyed.
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TDlg> dlg_;
    std::unique_ptr<TAboutBox> aboutBox_;
};
