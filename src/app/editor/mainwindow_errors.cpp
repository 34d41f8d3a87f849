// Finding an error where it is: the cursor position in the status bar, the
// jump to and the mark on the faulty line after Verify or a double click in
// the console, highlighting and the live check while typing.
#include "mainwindow.h"

#include "editor/codeeditor.h"
#include "doubleclickfilter.h"
#include "errormessage.h"
#include "editor/highlighter.h"
#include "linesplit.h"
#include "editor/livecheck.h"
#include "verifier.h"

#include <QLabel>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>

CodeEditor *MainWindow::codeEditor() const
{
    return static_cast<CodeEditor *>(editor);
}

void MainWindow::createErrorAids()
{
    // Beside the status line: the live check's finding at the left, the
    // cursor position at the right; the status line keeps the room between.
    checklabel = new QLabel;
    checklabel->setObjectName(QStringLiteral("checklabel"));
    status->insertWidget(0, checklabel);
    positionlabel = new QLabel;
    positionlabel->setObjectName(QStringLiteral("positionlabel"));
    status->addPermanentWidget(positionlabel);
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &MainWindow::showCursorPosition);
    showCursorPosition();

    // Owned by the document, so that it never outlives it.
    highlighter = new Highlighter(editor->document());
    highlighter->setPalette(editor->palette());
    highlighter->setSizeSource([this] { return codeEditor()->expectedCharacters(); });
    highlighter->follow(editor->document());
    connect(codeEditor(), &CodeEditor::paletteChanged, this,
            [this] { highlighter->setPalette(editor->palette()); });

    QTimer *debounce = seams.liveCheckTimer ? seams.liveCheckTimer(this) : new QTimer(this);
    if (!seams.liveCheckTimer)
        debounce->setInterval(LiveCheck::DebounceMs);
    livecheck = new LiveCheck(editor, debounce, this);
    connect(livecheck, &LiveCheck::checked, this, &MainWindow::showLiveCheck);
    // Whatever clears the mark (an edit) also makes its words in the status
    // bar stale.
    connect(codeEditor(), &CodeEditor::errorMarkChanged, this, [this](int block) {
        if (block < 0)
            checklabel->clear();
    });

    createProblemAids();

    auto *clicks = new DoubleClickFilter(console->viewport());
    connect(clicks, &DoubleClickFilter::doubleClicked, this, [this](const QPoint &at) {
        goto_console_error(console->cursorForPosition(at).block().text());
    });
}

void MainWindow::showCursorPosition()
{
    const QTextCursor cursor = editor->textCursor();
    positionlabel->setText(QStringLiteral("Line %1, Col %2")
                               .arg(cursor.blockNumber() + 1)
                               .arg(cursor.positionInBlock() + 1));
}

void MainWindow::markFaultyLine(const QString &text, int line, const QString &message)
{
    const int position = kvc::lineStart(text, line);
    if (position < 0)
        return;
    codeEditor()->jumpToError(position);
    checklabel->setText(QStringLiteral("Line %1: %2").arg(line).arg(kvc::errorReason(message)));
}

void MainWindow::showVerifyOutcome(const QString &text, const kvc::Verification &result)
{
    codeEditor()->clearErrorMark();
    lastError = result.error ? result.console.value(result.console.size() - 1) : QString();
    lastErrorLine = result.error ? result.errorLine : 0;
    if (result.error && result.errorLine > 0)
        markFaultyLine(text, result.errorLine, lastError);
}

void MainWindow::goto_console_error(const QString &consoleLine)
{
    int line = kvc::messageLine(consoleLine);
    // The one message that names a device instead of its line.
    if (line == 0 && !lastError.isEmpty() && consoleLine == lastError)
        line = lastErrorLine;
    if (line < 1)
        return;
    markFaultyLine(editor->toPlainText(), line, consoleLine);
    editor->setFocus();
}

void MainWindow::showLiveCheck(const LiveCheck::Outcome &outcome)
{
    showProblems(outcome);
    if (outcome.position < 0) {
        codeEditor()->clearErrorMark();
        checklabel->clear();
        return;
    }
    // Marks without moving the cursor: the user is writing elsewhere.
    codeEditor()->setErrorMark(outcome.position);
    checklabel->setText(QStringLiteral("Line %1: %2").arg(outcome.line).arg(outcome.reason));
    showProblemUnderCursor();
}
