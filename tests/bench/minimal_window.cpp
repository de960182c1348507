// The yardstick for the start-up benchmark: the least a Qt Widgets program of
// the same size does before its window is on the screen. A plain top-level
// QWidget with the main window's client size and a title, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal_window"));
    window.resize(842, 615);
    window.show();
    return app.exec();
}
