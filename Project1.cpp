// ぽてりん: practise drag and drop by picking twenty apples off a tree.
//
// Start-up builds the three windows in a fixed order: the main window (whose
// creation handler reads the best times), then the name dialog, then the About
// box; only then is the main window shown. An error while a window is built is
// fatal: one box, exit code 1, no main window. The main window opens the drop
// sound before it reads the best times; the work of that opening starts first
// thing, on a thread of its own, and the main window takes its result there.
//
// The program takes no command-line arguments, not even Qt's own (-platform,
// -style, ...); the environment variables Qt reads still apply.

#include "ProgramWindows.h"
#include "Unit1.h"
#include "toolkit/Application.h"
#include "toolkit/Fonts.h"

#include <QApplication>

#include <optional>

int main(int argc, char *argv[])
{
    // Qt sees the program's name only, so it finds no options of its own.
    int programNameOnly = argc > 0 ? 1 : 0;
    tk::choosePlatform();
    // Work the first window waits for goes on in threads of their own: the
    // font configuration is read while the application connects to the
    // display, and SDL with the libraries it brings is loaded and the sound
    // device opened while the windows are built. Both threads read the
    // environment, so no thread changes it while they run: the environment
    // is set before each starts, and the font reader is done before the
    // sound's opening starts. The sound's opening starts after the
    // application object, whose loading of Qt's plugins would otherwise
    // wait for the loading of SDL.
    tk::ReadFontConfigurationAhead();
    QApplication application(programNameOnly, argv);
    // Ties the windows to the menu entry, so docks and task bars show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("poterin"));
    tk::installFontSubstitutions();
    media::DropSound::OpenAhead(TForm1::kDropSoundFile);

    std::optional<ProgramWindows> windows;
    try {
        windows.emplace();
    } catch (const Exception &error) {
        return tk::showFatal(error);
    }

    Form1->ShowCentered();
    application.exec();
    return 0;
}
