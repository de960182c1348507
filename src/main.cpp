// ぽてりん: practise drag and drop by picking twenty apples off a tree.
//
// Start-up builds the three windows in a fixed order: the main window (whose
// creation handler reads the best times), then the name dialog, then the About
// box; only then is the main window shown. An error while a window is built is
// fatal: one box, exit code 1, no main window. The main window opens the drop
// sound before it reads the best times.
//
// The program takes no command-line arguments, not even Qt's own (-platform,
// -style, ...); the environment variables Qt reads still apply.

#include "media/DropSound.h"
#include "toolkit/ErrorBoxes.h"
#include "toolkit/Fonts.h"
#include "toolkit/Platform.h"
#include "windows/MainWindow.h"
#include "windows/ProgramWindows.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char *argv[])
{
    // Qt sees the program's name only, so it finds no options of its own.
    int programNameOnly = argc > 0 ? 1 : 0;
    // The environment is set while this is the program's only thread: Qt and
    // SDL start threads of their own, which may read it.
    tk::choosePlatform();
    media::DropSound::NameTheStream();
    // Qt's X11 plugin takes a launcher's startup id (DESKTOP_STARTUP_ID) here
    // and tells the launcher once the first window is up.
    QApplication application(programNameOnly, argv);
    // Ties the windows to the menu entry, so docks and task bars show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("poterin"));
    tk::useDesignFontByDefault();

    std::optional<ProgramWindows> windows;
    try {
        windows.emplace();
    } catch (const Exception &error) {
        return tk::showFatal(error);
    }

    Form1->ShowCentered();
    application.exec();
    // The table was saved when its game ended. A sound device whose server
    // stopped answering may keep its thread inside the audio library for
    // ever; the process then ends here, without the library's teardown.
    windows.reset();
    if (media::DropSound::ThreadsInAudio() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
