// Moving about the document: Go to Line, Find Next and Find Previous with
// the last searched text, and the Replace dialog.
#include "mainwindow.h"

#include "codeeditor.h"

#include <QAction>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QString notFound(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1String("' not found.");
}

// Every match of `text` replaced, as one edit that one Undo takes back.
// Matches as Find does: any letter case, anywhere, literally.
int replaceAll(QTextDocument *document, const QString &text, const QString &with)
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    // The edit block belongs to the document, not to this cursor, so insertions made through found
    // fall into it too. The begin needs its end, so the loop must not return early.
    QTextCursor group(document);
    group.beginEditBlock();
    // The search runs from position 0 to the end without wrapping, and insertText leaves the
    // cursor behind the new text. With a replaced by aa, aba first becomes aaba, the next search
    // starts at 2 and finds the last a, and the result is aabaa with a count of 2.
    QTextCursor found = document->find(text, 0);
    while (!found.isNull()) {
        found.insertText(with);
        ++count;
        // On from the end of what was put in: a replacement that holds the
        // searched text is not searched again.
        found = document->find(text, found);
    }
    group.endEditBlock();
    return count;
}

} // namespace

// edit_menu must exist before this runs. The lambda returns the action so that it can be connected
// at once, and the object name lets findChild reach it whatever its label says.
void MainWindow::createNavigationEntries()
{
    edit_menu->addSeparator();
    auto add = [this](const QString &text, const QString &shortcut, const QString &name) {
        QAction *action = addMenuEntry(edit_menu, text, QKeySequence(shortcut));
        action->setObjectName(name);
        return action;
    };
    connect(add(QStringLiteral("Find Next"), QStringLiteral("F3"),
                QStringLiteral("find_next_action")),
            &QAction::triggered, this, &MainWindow::find_next);
    connect(add(QStringLiteral("Find Previous"), QStringLiteral("Shift+F3"),
                QStringLiteral("find_previous_action")),
            &QAction::triggered, this, &MainWindow::find_previous);
    connect(add(QStringLiteral("Replace..."), QStringLiteral("Ctrl+H"),
                QStringLiteral("replace_action")),
            &QAction::triggered, this, &MainWindow::create_replace_window);
    connect(add(QStringLiteral("Go to Line..."), QStringLiteral("Ctrl+L"),
                QStringLiteral("goto_line_action")),
            &QAction::triggered, this, &MainWindow::edit_goto_line);
}

// Works out a line counted from 1 and leaves the move to goto_line. Here 0 means no choice: a
// cancelled dialog sets it and the cursor stays put. seams.askLine, when set, replaces the dialog;
// its answer may lie past the last line because goto_line clamps it.
void MainWindow::edit_goto_line()
{
    const int last = editor->document()->blockCount();
    const int current = editor->textCursor().blockNumber() + 1;
    int line = 0;
    if (seams.askLine) {
        line = seams.askLine(this, current, last);
    } else {
        bool ok = false;
        line = QInputDialog::getInt(this, QStringLiteral("Go to Line"),
                                    QStringLiteral("Line (1-%1):").arg(last), current, 1, last, 1,
                                    &ok);
        if (!ok)
            line = 0;
    }
    if (line > 0)
        goto_line(line);
}

void MainWindow::goto_line(int line)
{
    // Lines as the gutter numbers them.
    const int number = qBound(1, line, editor->document()->blockCount());
    editor->setTextCursor(QTextCursor(editor->document()->findBlockByNumber(number - 1)));
    editor->centerCursor();
    editor->setFocus();
}

// Selects the nearest match on the given side of the cursor. On failure the editor's cursor and
// selection stay untouched. The flags leave out case sensitivity, so Foo matches foo, and an empty
// text matches nothing.
bool MainWindow::findFrom(const QString &text, bool backward)
{
    QTextDocument *document = editor->document();
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward
                                                    : QTextDocument::FindFlags();
    // Given a cursor with a selection, find starts from its end going forward and from its start
    // going backward. This lets a repeated search step past the match it selected last time.
    QTextCursor found = document->find(text, editor->textCursor(), flags);
    // Round the end of the document, as Find does.
    if (found.isNull()) {
        // This second search covers the whole document, so a sole match that is already selected
        // is found again and counts as success.
        QTextCursor from(document);
        from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document->find(text, from, flags);
    }
    if (found.isNull())
        return false;
    editor->setTextCursor(found);
    return true;
}

void MainWindow::find_next()
{
    if (lastFindText.isEmpty()) {
        create_find_window();
        return;
    }
    find_text(lastFindText);
    if (message_label && !message_label->text().isEmpty())
        status->showMessage(message_label->text(), 5000);
}

void MainWindow::find_previous()
{
    if (lastFindText.isEmpty()) {
        create_find_window();
        return;
    }
    // This goes to findFrom directly and so sets the label itself. A success writes an empty text
    // there, which wipes the message of an earlier failure.
    const QString message = findFrom(lastFindText, true) ? QString() : notFound(lastFindText);
    if (message_label)
        message_label->setText(message);
    if (!message.isEmpty())
        status->showMessage(message, 5000);
}

void MainWindow::create_replace_window()
{
    // One Replace dialog, brought back with the text to search filled in.
    auto *dialog = findChild<QDialog *>(QStringLiteral("replace_window"),
                                        Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("replace_window"));
        dialog->setWindowTitle(QStringLiteral("Replace"));

        auto *findInput = new QLineEdit(dialog);
        findInput->setObjectName(QStringLiteral("replace_find_input"));
        auto *withInput = new QLineEdit(dialog);
        withInput->setObjectName(QStringLiteral("replace_with_input"));
        auto *nextButton = new QPushButton(QStringLiteral("&Find Next"), dialog);
        nextButton->setObjectName(QStringLiteral("replace_next_button"));
        nextButton->setDefault(true);
        auto *replaceButton = new QPushButton(QStringLiteral("&Replace"), dialog);
        replaceButton->setObjectName(QStringLiteral("replace_button"));
        auto *allButton = new QPushButton(QStringLiteral("Replace &All"), dialog);
        allButton->setObjectName(QStringLiteral("replace_all_button"));
        auto *message = new QLabel(dialog);
        message->setObjectName(QStringLiteral("replace_message"));

        auto *grid = new QGridLayout(dialog);
        auto *findLabel = new QLabel(QStringLiteral("F&ind:"), dialog);
        findLabel->setBuddy(findInput);
        auto *withLabel = new QLabel(QStringLiteral("Replace &with:"), dialog);
        withLabel->setBuddy(withInput);
        grid->addWidget(findLabel, 0, 0);
        grid->addWidget(findInput, 0, 1);
        grid->addWidget(withLabel, 1, 0);
        grid->addWidget(withInput, 1, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(nextButton);
        buttons->addWidget(replaceButton);
        buttons->addWidget(allButton);
        grid->addLayout(buttons, 2, 0, 1, 2);
        grid->addWidget(message, 3, 0, 1, 2);

        // The dialog is the context object of these connections, so they end with it and its
        // captured child widgets. Each button stores its text in lastFindText first, so F3 and
        // Shift+F3 carry on with the same text.
        connect(nextButton, &QPushButton::clicked, dialog, [this, findInput, message] {
            lastFindText = findInput->text();
            message->setText(findFrom(lastFindText, false) ? QString() : notFound(lastFindText));
        });
        connect(replaceButton, &QPushButton::clicked, dialog,
                [this, findInput, withInput, message] {
                    lastFindText = findInput->text();
                    // The match that Find Next selected is replaced, then the next
                    // one is selected.
                    QTextCursor cursor = editor->textCursor();
                    // The comparison ignores letter case because the search does. With any other
                    // selection, or none, nothing is replaced and the click only looks for the
                    // next match.
                    if (!lastFindText.isEmpty() && cursor.hasSelection()
                        && cursor.selectedText().compare(lastFindText, Qt::CaseInsensitive) == 0) {
                        cursor.insertText(withInput->text());
                        // insertText leaves this cursor behind the new text. findFrom starts at
                        // the editor's cursor, so the replacement is not searched before the
                        // search wraps.
                        editor->setTextCursor(cursor);
                    }
                    message->setText(findFrom(lastFindText, false) ? QString()
                                                                   : notFound(lastFindText));
                });
        connect(allButton, &QPushButton::clicked, dialog, [this, findInput, withInput, message] {
            lastFindText = findInput->text();
            // Every match of the whole text, also of a document still loading.
            codeEditor()->finishLoading();
            const int count = replaceAll(editor->document(), lastFindText, withInput->text());
            message->setText(count == 0 ? notFound(lastFindText)
                                        : QStringLiteral("%1 replaced.").arg(count));
        });
    }
    auto *findInput = dialog->findChild<QLineEdit *>(QStringLiteral("replace_find_input"));
    // The selection comes first, then what the field still holds, then the last searched text.
    // selectedText marks a line break with a paragraph separator, so a selection across lines is
    // passed over.
    const QString selected = editor->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        findInput->setText(selected);
    else if (findInput->text().isEmpty())
        findInput->setText(lastFindText);
    findInput->selectAll();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    findInput->setFocus();
}
