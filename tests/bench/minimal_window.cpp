// The yardstick for the start-up benchmark: the least a Qt Widgets program
// does before a window like the game's is on the screen. A plain main window
// with the game's client size, title bar and menu: the same Japanese menu
// texts in the same design font, found the same way, and nothing else.
#include "YardstickWindow.h"
#include "toolkit/Fonts.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tk::useDesignFontByDefault();
    QMainWindow window;
    buildYardstickWindow(window, QStringLiteral("minimal_window"));
    window.show();
    return app.exec();
}
