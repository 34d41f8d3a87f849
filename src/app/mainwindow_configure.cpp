#include "mainwindow.h"

#include "consolefeed.h"

#include "busyindicator.h"
#include "codeeditor.h"
#include "verifier.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextDocument>

#include <algorithm>
#include <new>

void MainWindow::createConfigureMenu()
{
    config_menu = menuBar()->addMenu(QStringLiteral("&Configure"));

    connect(addMenuEntry(config_menu, QStringLiteral("Verify"),
                         QKeySequence(QStringLiteral("Ctrl+R"))),
            &QAction::triggered, this, &MainWindow::verify);
    connect(addMenuEntry(config_menu, QStringLiteral("Upload"),
                         QKeySequence(QStringLiteral("Ctrl+U"))),
            &QAction::triggered, this, &MainWindow::upload);
    stop_action = addMenuEntry(config_menu, QStringLiteral("Stop Upload"),
                               QKeySequence(Qt::Key_Escape));
    stop_action->setEnabled(false);
    connect(stop_action, &QAction::triggered, this, &MainWindow::upload_stop);
    createDevicesActions();
    config_menu->addSeparator();
    // createIpMenu() adds the submenu "IP Address (Network)" to config_menu
    // itself (ip_menu, IPGroup and the entries); createRoutesDock() then adds
    // a separator and "Routes", the menu's last item.
    createIpMenu();
    createRoutesDock();
}

bool MainWindow::refuseWhileRunning()
{
    if (!running)
        return false;
    printerror(QStringLiteral("Busy: wait until the running Verify or Upload ends."));
    return true;
}

kvc::Verification MainWindow::verifyShowingProgress(const QString &text)
{
    // Verify holds the window, so the bar is drawn directly, no more often
    // than a screen shows it.
    struct Shown {
        QProgressBar *bar;
        ~Shown() { bar->hide(); }
    } shown{verifyprogress};
    verifyprogress->show();
    status->layout()->activate();
    verifyprogress->setValue(0);
    verifyprogress->repaint();
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    constexpr int Piece = 1 << 18;
    kvc::TextVerifier verifier;
    for (int at = 0; at < text.size(); at += Piece) {
        const int size = std::min(Piece, int(text.size()) - at);
        verifier.add(QStringView(text).mid(at, size));
        verifyprogress->setValue(int(100LL * (at + size) / text.size()));
        if (sinceDrawn.elapsed() >= 40) {
            verifyprogress->repaint();
            sinceDrawn.restart();
        }
    }
    return verifier.finish();
}

std::tuple<bool, kvc::SendTable, kvc::ReceiveTable, kvc::DeviceList> MainWindow::verify()
{
    if (refuseWhileRunning())
        return {true, {}, {}, {}};
    const RunningScope scope(running);

    // Whatever the save comes to (written, cancelled, failed with its box),
    // the text in the editor is what gets verified.
    file_save();
    // A document still loading is verified whole, also when no save ran.
    codeEditor()->finishLoading();

    consolefeed->discard();
    console->clear();
    QString text;
    kvc::Verification result;
    try {
        const bool large = editor->document()->characterCount() >= BusyIndicator::LargeDocument;
        const BusyIndicator busy(status, QStringLiteral("Verifying..."), large);
        text = editor->toPlainText();
        result = large ? verifyShowingProgress(text) : kvc::verifyText(text);
    } catch (const std::bad_alloc &) {
        // Out of memory is no verdict on the text: the window stays, says so
        // and reports an error so that no upload follows.
        consoleWrite(QStringLiteral("Parsing...\n"));
        dialog_critical(QStringLiteral("Not enough memory to verify the document."));
        return {true, {}, {}, {}};
    }
    showVerifyOutcome(text, result);
    showRoutes(result);
    showDevices(result);
    // The verifier's last line is the outcome, every line before it progress
    // ("Parsing...").
    for (int i = 0; i + 1 < result.console.size(); ++i)
        consoleWrite(result.console.at(i) + QLatin1Char('\n'));
    const QString outcome = result.console.isEmpty() ? QString() : result.console.last();
    if (result.error) {
        printerror(outcome);
        return {true, {}, {}, {}};
    }
    consoleWrite(outcome + QLatin1Char('\n'));
    consoleScroll();
    processPendingEvents();
    return {false, result.send, result.receive, result.keylist};
}
