// Draws the README's picture of the Routes dock: the window with a copy of a
// configuration opened, verified and its routes shown, saved as PNG files
// (the dock's Table and Matrix tabs). Run under a virtual X server by
// scripts/make-readme-images.sh.

#include "mainwindow.h"
#include "routesdock.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Korvane Configurator"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: routes_screenshot CONFIGURATION TABLE.png MATRIX.png\n");
        return 2;
    }
    // Verify saves the document first: work on a copy, never on the example.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("gallery.kvc"));
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), copy)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 2;
    }

    MainWindow::Seams seams;
    seams.openFileName = [&copy](QWidget *) { return copy; };
    seams.saveFileName = [](QWidget *) { return QString(); };
    // A fixed network, so that the picture shows no address of this machine.
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("eth0"), {QStringLiteral("192.168.1.37")}}};
    };
    MainWindow window(seams);
    window.resize(1280, 720);
    window.show();
    window.file_open();
    window.show_routes();
    window.verify();
    window.resizeDocks({window.routes_dock}, {640}, Qt::Horizontal);

    int status = 0;
    for (int tab : {0, 1}) {
        window.routes_dock->tabs->setCurrentIndex(tab);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        if (!window.grab().save(QString::fromLocal8Bit(argv[2 + tab]))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2 + tab]);
            status = 1;
        }
    }
    return status;
}
