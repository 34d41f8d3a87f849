#include "mainwindow.h"

#include "consolefeed.h"

#include "busyindicator.h"
#include "editor/codeeditor.h"
#include "routes/routesdock.h"
#include "document.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QStatusBar>
#include <QTextDocument>

#include <new>
#include <optional>

void MainWindow::createFileMenu()
{
    followDocumentLoading();
    file_menu = menuBar()->addMenu(QStringLiteral("&File"));

    connect(addMenuEntry(file_menu, QStringLiteral("New"), QKeySequence(QStringLiteral("Ctrl+N"))),
            &QAction::triggered, this, &MainWindow::file_new);
    connect(addMenuEntry(file_menu, QStringLiteral("Open..."),
                         QKeySequence(QStringLiteral("Ctrl+O"))),
            &QAction::triggered, this, &MainWindow::file_open);
    createRecentMenus();
    file_menu->addSeparator();
    connect(addMenuEntry(file_menu, QStringLiteral("Save"), QKeySequence(QStringLiteral("Ctrl+S"))),
            &QAction::triggered, this, &MainWindow::file_save);
    connect(addMenuEntry(file_menu, QStringLiteral("Save as..."),
                         QKeySequence(QStringLiteral("Ctrl+Shift+S"))),
            &QAction::triggered, this, &MainWindow::file_saveas);
    file_menu->addSeparator();
    connect(addMenuEntry(file_menu, QStringLiteral("Print..."),
                         QKeySequence(QStringLiteral("Ctrl+P"))),
            &QAction::triggered, this, &MainWindow::file_print);
    file_menu->addSeparator();
    connect(addMenuEntry(file_menu, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q"))),
            &QAction::triggered, this, &MainWindow::file_quit);
}

void MainWindow::update_title()
{
    const QString name = path.isEmpty() ? QStringLiteral("Untitled") : kvc::baseName(path);
    setWindowTitle(name + QStringLiteral(" | Korvane Configurator"));
}

void MainWindow::dialog_critical(const QString &text)
{
    // Owned by the window and shown without an event loop of its own: the
    // command that failed goes on at once, and each failure gets its own box.
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Critical);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

void MainWindow::file_new()
{
    putTextAside();
    path.clear();
    codeEditor()->setDocumentText(QString());
    if (routes_dock)
        routes_dock->clearRoutes();
    consolefeed->discard();
    console->clear();
    update_title();
    textReplaced();
}

void MainWindow::file_open()
{
    const QString chosen = seams.openFileName(this);
    if (chosen.isEmpty())
        return;
    _open_from_path(chosen);
}

void MainWindow::_open_from_path(const QString &chosen)
{
    // No allocation failure may end the window: the read is bounded, and
    // what still runs out of memory is reported like any failed read.
    QString error;
    try {
        const qint64 size = QFileInfo(chosen).size();
        const bool large = size >= BusyIndicator::LargeDocument;
        std::optional<BusyIndicator> busy;
        busy.emplace(status,
                     QStringLiteral("Opening ") + kvc::baseName(chosen) + QStringLiteral("..."),
                     large);
        kvc::ReadResult read = kvc::readDocument(chosen);
        if (read.ok) {
            putTextAside();
            if (routes_dock)
                routes_dock->clearRoutes();
            // Opening keeps the name as chosen; the extension is added on writing.
            path = chosen;
            rememberRecent(path);
            if (size >= LoadInPieces) {
                // Shown from its first screens on, the rest appended while
                // the window goes on drawing and answering; the console
                // says so once the whole text is in.
                busy.reset();
                loadingName = kvc::baseName(path);
                codeEditor()->loadDocumentText(std::move(read.text));
            } else {
                codeEditor()->setDocumentText(read.text);
                read.text = QString();
                // The editor finishes laying out a new text in an event it
                // posts to itself; handled here, that wait is under the busy
                // cursor too.
                if (large)
                    QCoreApplication::sendPostedEvents(editor);
                consoleReplace(QStringLiteral("File ") + kvc::baseName(path)
                               + QStringLiteral(" loaded.\n"));
            }
            update_title();
            textReplaced();
            return;
        }
        error = read.error;
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("Not enough memory to open '%1'").arg(chosen);
    }
    dialog_critical(error);
}

void MainWindow::followDocumentLoading()
{
    connect(codeEditor(), &CodeEditor::loadProgress, this, [this](qint64 loaded, qint64 total) {
        status->showMessage(QStringLiteral("Loading %1... %2%")
                                .arg(loadingName)
                                .arg(total > 0 ? loaded * 100 / total : 100));
    });
    connect(codeEditor(), &CodeEditor::loadFinished, this, [this] {
        if (loadingName.isEmpty())
            return;
        status->clearMessage();
        consoleReplace(QStringLiteral("File ") + loadingName + QStringLiteral(" loaded.\n"));
        loadingName.clear();
    });
    // Replaced by another text before it was all in.
    connect(codeEditor(), &CodeEditor::loadDropped, status, &QStatusBar::clearMessage);
}

void MainWindow::file_save()
{
    if (path.isEmpty()) {
        file_saveas();
        return;
    }
    _save_to_path(path);
}

void MainWindow::file_saveas()
{
    const QString chosen = seams.saveFileName(this);
    if (chosen.isEmpty())
        return;
    // The dialog asked before replacing the name as chosen; a file that only
    // the appended extension hits gets the same question here.
    const QString written = kvc::withKvcExtension(chosen);
    if (written != chosen && QFileInfo::exists(written) && !seams.confirmReplace(this, written))
        return;
    if (!_save_to_path(chosen))
        return;
    consoleReplace(QStringLiteral("File saved as ") + kvc::baseName(path) + QStringLiteral(".\n"));
    update_title();
}

bool MainWindow::_save_to_path(const QString &target)
{
    // Only the whole text may be written: a document still loading gets
    // the rest first.
    codeEditor()->finishLoading();
    const QString written = kvc::withKvcExtension(target);
    kvc::WriteResult result;
    {
        // A large save (synced to the disk before it counts) takes a while.
        const BusyIndicator busy(status,
                                 QStringLiteral("Saving ") + kvc::baseName(written)
                                     + QStringLiteral("..."),
                                 editor->document()->characterCount()
                                     >= BusyIndicator::LargeDocument);
        keepDiskVersion(written);
        result = kvc::writeDocument(written, editor->toPlainText());
    }
    if (result.needsConsent) {
        // Nothing is written yet; overwriting now would leave the old text
        // only in memory, and a kill of the whole program at that moment
        // would leave nothing to restore.
        if (!seams.confirmOverwriteWithoutCopy(this, written)) {
            status->showMessage(QStringLiteral("%1 was not saved.").arg(kvc::baseName(written)),
                                10000);
            return false;
        }
        const BusyIndicator busy(status,
                                 QStringLiteral("Saving ") + kvc::baseName(written)
                                     + QStringLiteral("..."),
                                 editor->document()->characterCount()
                                     >= BusyIndicator::LargeDocument);
        result = kvc::writeDocument(written, editor->toPlainText(), kvc::UncopiedOverwrite::Allow);
    }
    if (!result.ok) {
        dialog_critical(result.error);
        return false;
    }
    path = written;
    rememberRecent(path);
    update_title();
    textSaved();
    return true;
}

void MainWindow::file_print()
{
    // Its dialog and the printing would hold a running upload up.
    if (refuseWhileRunning())
        return;
    codeEditor()->finishLoading();
    QPrinter printer;
    if (seams.choosePrinter(&printer))
        editor->document()->print(&printer);
}

void MainWindow::file_quit()
{
    close();
}
