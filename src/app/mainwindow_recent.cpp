// File > Open Recent and File > Examples.
#include "mainwindow.h"

#include "editor/codeeditor.h"
#include "document.h"
#include "recentfiles.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace {

// A menu shows "&" as a mnemonic mark; a path may hold one.
QString menuText(QString text)
{
    // Doubling makes the menu draw the character itself: R&D.txt goes in as R&&D.txt and is shown
    // as R&D.txt. The parameter is a copy, so the caller's path keeps its single mark.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

// file_menu must exist by now. Examples are listed once, here, while the recent entries are
// rebuilt each time their menu is about to open.
void MainWindow::createRecentMenus()
{
    recent_menu = file_menu->addMenu(QStringLiteral("Open &Recent"));
    recent_menu->setObjectName(QStringLiteral("recent_menu"));
    // Greyed entries follow the files: one may come back (a mounted disk).
    connect(recent_menu, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    fillRecentMenu();

    QMenu *examples = file_menu->addMenu(QStringLiteral("E&xamples"));
    examples->setObjectName(QStringLiteral("examples_menu"));
    const QStringList files = kvc::exampleFiles();
    for (const QString &file : files) {
        QAction *entry = examples->addAction(menuText(QFileInfo(file).fileName()));
        entry->setData(file);
        connect(entry, &QAction::triggered, this, [this, file] { open_example(file); });
    }
    examples->setEnabled(!files.isEmpty());
}

void MainWindow::fillRecentMenu()
{
    recent_menu->clear();
    const QStringList files = kvc::recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // The tenth entry has i = 9, and (9 + 1) % 10 gives the key 0; an eleventh would share key
        // 1 with the first. The path is put in by the last arg call, so a %1 within a file name
        // stays as it is.
        const QString &file = files.at(i);
        // Numbered 1 to 9, then 0, for the keyboard.
        QAction *entry = recent_menu->addAction(
            QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(menuText(file)));
        entry->setData(file);
        if (!QFileInfo::exists(file)) {
            entry->setEnabled(false);
            entry->setToolTip(QStringLiteral("No longer there"));
        }
        connect(entry, &QAction::triggered, this, [this, file] { _open_from_path(file); });
    }
    if (!files.isEmpty())
        recent_menu->addSeparator();
    QAction *clear = recent_menu->addAction(QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("clear_recent_action"));
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        kvc::setRecentFiles({});
        fillRecentMenu();
    });
}

void MainWindow::rememberRecent(const QString &file)
{
    // An absolute path still names the same file after the working directory changes. The list is
    // stored first because fillRecentMenu reads it back.
    kvc::setRecentFiles(
        kvc::withRecentFile(kvc::recentFiles(), QFileInfo(file).absoluteFilePath()));
    fillRecentMenu();
}

void MainWindow::open_example(const QString &file)
{
    // A failed read returns before anything is touched, so the current text and its path survive.
    const kvc::ReadResult read = kvc::readDocument(file);
    if (!read.ok) {
        dialog_critical(read.error);
        return;
    }
    codeEditor()->setDocumentText(read.text);
    path.clear();
    consoleReplace(QStringLiteral("Example ") + kvc::baseName(file)
                   + QStringLiteral(" opened as a new, untitled document.\n"));
    update_title();
}
