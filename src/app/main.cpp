#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(img);

    // Qt takes its own options from the command line; the program has none.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Korvane Configurator"));

    // Shows itself once it is built. It lives here, not on the heap, so that
    // closing it (also in the middle of an Upload) never deletes it.
    MainWindow window;

    app.exec();
    return 0;
}
