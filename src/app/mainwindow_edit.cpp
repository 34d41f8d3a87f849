#include "mainwindow.h"

#include "editor/codeeditor.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Characters after which a new line begins in a selected text. The editor
// separates its lines with U+2029; the others can sit inside a line and
// still end it for the purpose of commenting.
bool endsLine(QChar c)
{
    switch (c.unicode()) {
    case 0x000B: // line tabulation
    case 0x000C: // form feed
    case 0x001C: // file separator
    case 0x001D: // group separator
    case 0x001E: // record separator
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString toggleMark(const QString &line)
{
    if (line.startsWith(QLatin1Char('#')))
        return line.mid(1);
    return QLatin1Char('#') + line;
}

// Only the very first character of each line decides: "  #x" is not a
// commented line for this toggle, so it gains a second mark.
QString toggleCommentMarks(const QString &selected)
{
    QString toggled;
    toggled.reserve(selected.size() + 16);
    int start = 0;
    for (int i = 0; i < selected.size(); ++i) {
        if (endsLine(selected.at(i))) {
            toggled += toggleMark(selected.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < selected.size())
        toggled += toggleMark(selected.mid(start));
    return toggled;
}

} // namespace

void MainWindow::createEditMenu()
{
    edit_menu = menuBar()->addMenu(QStringLiteral("&Edit"));

    // Entries that change the text or its layout first say when a long line
    // is about to be laid out again (connected before their own work).
    enum Layout { KeepsLayout, ChangesLayout };
    auto addEntry = [this](const QString &text, const QString &shortcut, const QString &name,
                           Layout layout = ChangesLayout) {
        QAction *action = addMenuEntry(edit_menu, text, QKeySequence(shortcut));
        action->setObjectName(name);
        if (layout == ChangesLayout)
            connect(action, &QAction::triggered, codeEditor(), &CodeEditor::announceLongLineWork);
        return action;
    };
    connect(codeEditor(), &CodeEditor::longLineWork, this, &MainWindow::showLongLineWork);

    // The history and clipboard entries always work on the editor, even when
    // the console holds the keyboard focus.
    QAction *undo_action = addEntry(QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"),
                                    QStringLiteral("undo_action"));
    connect(undo_action, &QAction::triggered, editor, &QPlainTextEdit::undo);
    QAction *redo_action = addEntry(QStringLiteral("Redo"), QStringLiteral("Ctrl+Y"),
                                    QStringLiteral("redo_action"));
    connect(redo_action, &QAction::triggered, editor, &QPlainTextEdit::redo);
    edit_menu->addSeparator();

    QAction *cut_action = addEntry(QStringLiteral("Cut"), QStringLiteral("Ctrl+X"),
                                   QStringLiteral("cut_action"));
    connect(cut_action, &QAction::triggered, editor, &QPlainTextEdit::cut);
    QAction *copy_action = addEntry(QStringLiteral("Copy"), QStringLiteral("Ctrl+C"),
                                    QStringLiteral("copy_action"), KeepsLayout);
    connect(copy_action, &QAction::triggered, editor, &QPlainTextEdit::copy);
    QAction *paste_action = addEntry(QStringLiteral("Paste"), QStringLiteral("Ctrl+V"),
                                     QStringLiteral("paste_action"));
    connect(paste_action, &QAction::triggered, editor, &QPlainTextEdit::paste);
    edit_menu->addSeparator();

    QAction *comment_action = addEntry(QStringLiteral("Comment/Uncomment"),
                                       QStringLiteral("Ctrl+/"), QStringLiteral("comment_action"));
    connect(comment_action, &QAction::triggered, this, &MainWindow::comment);
    edit_menu->addSeparator();

    QAction *select_action = addEntry(QStringLiteral("Select all"), QStringLiteral("Ctrl+A"),
                                      QStringLiteral("select_action"), KeepsLayout);
    connect(select_action, &QAction::triggered, editor, &QPlainTextEdit::selectAll);
    QAction *find_action = addEntry(QStringLiteral("Find"), QStringLiteral("Ctrl+F"),
                                    QStringLiteral("find_action"), KeepsLayout);
    connect(find_action, &QAction::triggered, this, &MainWindow::create_find_window);
    // The pane starts wrapped, so the check mark starts on; the handler only
    // flips the pane and leaves the mark to the action itself.
    QAction *wrap_action = addEntry(QStringLiteral("Wrap text to window"), QStringLiteral("Alt+Z"),
                                    QStringLiteral("wrap_action"));
    wrap_action->setCheckable(true);
    wrap_action->setChecked(true);
    connect(wrap_action, &QAction::triggered, this, &MainWindow::edit_toggle_wrap);
    edit_menu->addSeparator();

    QAction *zoom_in_action = addEntry(QStringLiteral("Increase font size"),
                                       QStringLiteral("Ctrl++"), QStringLiteral("zoom_in_action"));
    connect(zoom_in_action, &QAction::triggered, this, [this] { editor->zoomIn(); });
    QAction *zoom_out_action = addEntry(QStringLiteral("Decrease font size"),
                                        QStringLiteral("Ctrl+-"),
                                        QStringLiteral("zoom_out_action"));
    connect(zoom_out_action, &QAction::triggered, this, [this] {
        // A font cannot shrink to nothing: 1 point is as small as it gets.
        if (editor->font().pointSizeF() - 1 > 0)
            editor->zoomOut();
    });
    createNavigationEntries();
}

void MainWindow::showLongLineWork()
{
    if (longLineWorkShown)
        return;
    longLineWorkShown = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status->showMessage(QStringLiteral("Laying out a long line..."));
    status->repaint();
    QTimer::singleShot(0, this, [this] {
        longLineWorkShown = false;
        status->clearMessage();
        QApplication::restoreOverrideCursor();
    });
}

void MainWindow::comment()
{
    QTextCursor cursor = editor->textCursor();
    const QString selected = cursor.selectedText();
    if (selected.isEmpty())
        return;
    // insertText over a selection is a single undo step, so one Undo takes
    // back the toggle of every line at once.
    cursor.insertText(toggleCommentMarks(selected));
}

void MainWindow::edit_toggle_wrap()
{
    if (editor->lineWrapMode() == QPlainTextEdit::NoWrap)
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    else
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void MainWindow::create_find_window()
{
    auto *find_window = new QDialog(this);
    find_window->setObjectName(QStringLiteral("find_window"));
    find_window->setWindowTitle(QStringLiteral("Find text"));

    auto *find_input = new QLineEdit(find_window);
    find_input->setObjectName(QStringLiteral("find_input"));
    // It stands without a label of its own; a screen reader still names it.
    find_input->setAccessibleName(QStringLiteral("Search text"));
    auto *find_button = new QPushButton(QStringLiteral("Search"), find_window);
    find_button->setObjectName(QStringLiteral("find_button"));
    find_button->setDefault(true);
    auto *message = new QLabel(find_window);
    message->setObjectName(QStringLiteral("message_label"));
    message->setStyleSheet(QStringLiteral("color: red"));

    auto *row = new QHBoxLayout;
    row->addWidget(find_input);
    row->addWidget(find_button);
    auto *layout = new QVBoxLayout(find_window);
    layout->addLayout(row);
    layout->addWidget(message);

    message_label = message;
    // With several dialogs open, each one answers in its own message line:
    // the dialog whose button was pressed takes over message_label first.
    connect(find_button, &QPushButton::clicked, find_window, [this, message, find_input] {
        message_label = message;
        find_text(find_input->text());
    });

    find_window->show();
}

void MainWindow::find_text(const QString &text)
{
    // F3 and Shift+F3 search for it again.
    lastFindText = text;
    QTextDocument *document = editor->document();
    QTextCursor found = document->find(text, editor->textCursor());
    if (found.isNull())
        found = document->find(text, 0);

    QString message;
    if (found.isNull())
        message = QLatin1Char('\'') + text + QLatin1String("' not found.");
    else
        editor->setTextCursor(found);

    if (message_label)
        message_label->setText(message);
}
