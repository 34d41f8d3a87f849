#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(img);

    // Nothing here draws with OpenGL. Without this, Qt's X11 plugin prepares
    // every top-level window for it and so loads the system's OpenGL driver,
    // some 50 MB of memory under a software renderer.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    // Qt takes its own options from the command line; the program has none.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Korvane Configurator"));

    // Shows itself once it is built. It lives here, not on the heap, so that
    // closing it (also in the middle of an Upload) never deletes it.
    MainWindow window;

    app.exec();
    return 0;
}
