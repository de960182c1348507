// The yardstick for the start-up benchmark: the least a Qt Widgets program
// does before a window like the game's is on the screen. A plain main window
// with the game's client size, title bar and menu: the same Japanese menu
// texts in the same design font, found the same way, and nothing else.
#include "toolkit/Fonts.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tk::useDesignFontByDefault();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal_window"));
    window.setFont(tk::designFont(tk::kPGothic, 12));
    window.menuBar()->setNativeMenuBar(false);
    QMenu *game = window.menuBar()->addMenu(QStringLiteral("ぽてりん"));
    game->addAction(QStringLiteral("はじめ"));
    game->addAction(QStringLiteral("リセット"));
    game->addAction(QStringLiteral("おしまい"));
    window.menuBar()
        ->addMenu(QStringLiteral("バージョン情報"))
        ->addAction(QStringLiteral("バージョン情報"));
    window.resize(842, 615 + window.menuBar()->sizeHint().height());
    window.show();
    return app.exec();
}
