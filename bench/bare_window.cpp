// The memory baseline for the program's benchmark: an empty Qt main window, nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(324, 204);
    window.show();
    return app.exec();
}
