#include "destroyedwindow.h"
#include "document.h"
#include "firstpaint.h"
#include "mainwindow.h"
#include "nativepath.h"
#include "quitsignals.h"
#include "startupoptions.h"
#include "uploadchild.h"
#include "workingmemory.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include <cstdio>
#include <cstring>

namespace {

// The arguments as the bytes they are, so that any file name opens.
QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << kvc::pathFromNative(QByteArray(argv[i]));
    return arguments;
}

// Documents up to this size are opened and checked before the window is
// first drawn.
constexpr qint64 SmallDocument = 64 * 1024;

} // namespace

int main(int argc, char *argv[])
{
    // The window's uploads run in a process of this very program.
    if (argc == 2 && std::strcmp(argv[1], kvc::UploadChildArgument) == 0)
        return kvc::runUploadChild();

    Q_INIT_RESOURCE(img);

    // --help and --version are answered without a window, and so without
    // a display.
    switch (kvc::earlyAnswer(argumentList(argc, argv))) {
    case kvc::EarlyAnswer::Help:
        std::fputs(kvc::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case kvc::EarlyAnswer::Version:
        std::fputs(kvc::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case kvc::EarlyAnswer::None:
        break;
    }

    // Nothing here draws with OpenGL. Without this, Qt's X11 plugin prepares
    // every top-level window for it and so loads the system's OpenGL driver,
    // some 50 MB of memory under a software renderer.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    // The live check checks the whole text on every pause in typing.
    kvc::keepWorkingMemory();

    // Qt takes its own options out of argc and argv.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Korvane Configurator"));
    // The menu entry and icon that desktops show for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));

    // Shows itself once it is built. It lives here, not on the heap, so that
    // closing it (also in the middle of an Upload) never deletes it.
    MainWindow window;
    // A window destroyed from outside ends the program as a close does.
    new DestroyedWindowWatch(&window);

    // A document named on the command line opens as File > Open would open
    // it, a failure included: its critical box over the untitled window.
    const QString document = kvc::documentToOpen(argumentList(argc, argv), QDir::currentPath());
    if (document.isEmpty()) {
        // Text that an ended run (a quit, a kill, a crash) could not save.
        window.offer_unsaved_text(document);
    } else if (QFileInfo(document).size() < SmallDocument) {
        // Read in no noticeable time: the window is drawn once, with the
        // document and its check's marks in it, not drawn empty and then
        // again with the text and once more with the marks.
        window._open_from_path(document);
        if (window.path == document)
            window.livecheck->checkAtOnce();
        window.offer_unsaved_text(document);
    } else {
        // The window is drawn first, saying what it does, and only then is
        // the document read: a large one takes seconds, which must not pass
        // under a window that was never painted.
        window.statusBar()->showMessage(QStringLiteral("Opening ") + kvc::baseName(document)
                                        + QStringLiteral("..."));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        afterFirstPaint(&window, [&window, document] {
            // Out to the screen before the read holds the event loop.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            window._open_from_path(document);
            QApplication::restoreOverrideCursor();
            window.statusBar()->clearMessage();
            window.offer_unsaved_text(document);
        });
    }

    // A logout, a shutdown or a kill asks the program to end: the unsaved
    // text goes into the journal at once, then the window closes as Quit
    // closes it. An upload running then is not waited for to its end: it
    // stops once the device in progress has its whole sequence.
    const QuitSignals quitSignals([&window](int) {
        window.keep_unsaved_text();
        window.upload_stop();
        window.close();
    });

    app.exec();
    return 0;
}
