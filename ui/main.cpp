#include "engine/SplitApp.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    GetSplitApp()->Init();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Dravemont Parvello"));
    window.setMinimumSize(550, 200);
    window.show();
    return app.exec();
}
