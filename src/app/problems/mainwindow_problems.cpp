// Every problem of the live check: marks in the editor, their count and the
// one under the cursor in the status bar, the Problems list, F8 and
// Shift+F8, and Ctrl+. for the name an unknown one was likely meant to be.
#include "mainwindow.h"

#include "editor/codeeditor.h"
#include "editor/completer.h"
#include "problemsdock.h"
#include "problemsmodel.h"
#include "explain.h"
#include "linesplit.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolButton>

void MainWindow::createProblemAids()
{
    problemcount = new QToolButton;
    problemcount->setObjectName(QStringLiteral("problemcount"));
    problemcount->setAutoRaise(true);
    problemcount->setToolTip(QStringLiteral("Show the Problems list"));
    // No taller than the status line: even hidden, it counts in the bar's height.
    problemcount->setMaximumHeight(statuslabel->sizeHint().height());
    status->insertWidget(1, problemcount);
    problemcount->hide();

    problems_model = new ProblemsModel(this);
    problems_dock = new ProblemsDock(problems_model, this);
    addDockWidget(Qt::BottomDockWidgetArea, problems_dock);
    problems_dock->hide();
    connect(problems_dock, &ProblemsDock::goTo, this, &MainWindow::goToProblem);
    connect(problems_dock, &ProblemsDock::applySuggestion, this, [this](int row) {
        const kvc::Problem &problem = problems_model->problem(row);
        const int start = kvc::lineStart(editor->toPlainText(), problem.line);
        if (start >= 0 && problemsCurrent())
            replaceSpan(start + problem.column, problem.length, problem.suggestion);
    });
    connect(problemcount, &QToolButton::clicked, this, [this] {
        problems_dock->show();
        problems_dock->raise();
    });

    connect(editor, &QPlainTextEdit::cursorPositionChanged, this,
            &MainWindow::showProblemUnderCursor);
    codeEditor()->setLineExplainer([](const QString &line) { return kvc::explainLine(line); });
    codeEditor()->setCompleter(new Completer(editor));

    edit_menu->addSeparator();
    auto add = [this](const QString &text, const QString &shortcut, const QString &name) {
        QAction *action = addMenuEntry(edit_menu, text, QKeySequence(shortcut));
        action->setObjectName(name);
        return action;
    };
    connect(add(QStringLiteral("Next Problem"), QStringLiteral("F8"),
                QStringLiteral("next_problem_action")),
            &QAction::triggered, this, &MainWindow::next_problem);
    connect(add(QStringLiteral("Previous Problem"), QStringLiteral("Shift+F8"),
                QStringLiteral("previous_problem_action")),
            &QAction::triggered, this, &MainWindow::previous_problem);
    connect(add(QStringLiteral("Use Suggested Name"), QStringLiteral("Ctrl+."),
                QStringLiteral("apply_suggestion_action")),
            &QAction::triggered, this, &MainWindow::apply_suggestion);
    QAction *list = add(QStringLiteral("Problems List"), QString(),
                        QStringLiteral("problems_action"));
    list->setCheckable(true);
    connect(list, &QAction::toggled, problems_dock, &QDockWidget::setVisible);
    // The dock hides while the window's children go, after the window's own
    // members are gone: the lambda keeps to the dock and the entry.
    connect(problems_dock, &QDockWidget::visibilityChanged, list,
            [dock = problems_dock, list] { list->setChecked(dock->isVisible()); });
}

void MainWindow::showProblems(const LiveCheck::Outcome &outcome)
{
    checkedRevision = editor->document()->revision();
    // Everything was made on the worker thread; the marks and the list
    // share the outcome's problems when the outcome is the live check's own.
    const std::shared_ptr<const LiveCheck::Outcome> shared = livecheck->lastOutcome();
    std::shared_ptr<const std::vector<kvc::Problem>> problems;
    std::shared_ptr<const std::vector<CodeEditor::ProblemMark>> marks;
    if (shared.get() == &outcome) {
        problems = std::shared_ptr<const std::vector<kvc::Problem>>(shared, &shared->problems);
        marks = std::shared_ptr<const std::vector<CodeEditor::ProblemMark>>(shared, &shared->marks);
    } else {
        problems = std::make_shared<const std::vector<kvc::Problem>>(outcome.problems);
        marks = std::make_shared<const std::vector<CodeEditor::ProblemMark>>(outcome.marks);
    }
    codeEditor()->setProblemMarks(marks, problems);
    codeEditor()->completer()->setDevices(outcome.devices);
    problems_model->setProblems(problems);
    firstErrorText = outcome.position < 0
                         ? QString()
                         : QStringLiteral("Line %1: %2").arg(outcome.line).arg(outcome.reason);
    problemcount->setText(kvc::problemCountText(outcome.problems));
    problemcount->setVisible(!outcome.problems.empty());
}

bool MainWindow::problemsCurrent()
{
    if (editor->document()->revision() == checkedRevision)
        return true;
    status->showMessage(QStringLiteral(
                            "The text is being checked again; try once more in a moment."),
                        3000);
    return false;
}

void MainWindow::showProblemUnderCursor()
{
    // Marks of a text edited since its check only say where to look.
    if (editor->document()->revision() != checkedRevision)
        return;
    const std::vector<const CodeEditor::ProblemMark *> here = codeEditor()->marksOn(
        editor->textCursor().blockNumber());
    checklabel->setText(
        here.empty() ? firstErrorText
                     : codeEditor()->markTip(*here.front()).section(QLatin1Char('\n'), 0, 0));
}

void MainWindow::goToProblem(int row)
{
    const kvc::Problem &problem = problems_model->problem(row);
    const int start = kvc::lineStart(editor->toPlainText(), problem.line);
    if (start < 0)
        return;
    QTextCursor cursor(editor->document());
    cursor.setPosition(qBound(0, start + problem.column, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->centerCursor();
    editor->setFocus();
}

// F8 and Shift+F8 land on the marked piece, or say there is none.
static void moveToMark(QPlainTextEdit *editor, QStatusBar *status,
                       const CodeEditor::ProblemMark *mark)
{
    if (!mark) {
        status->showMessage(QStringLiteral("No problems."), 3000);
        return;
    }
    const QTextBlock block = editor->document()->findBlockByNumber(mark->block);
    QTextCursor to(block);
    to.setPosition(block.position() + std::min(mark->column, block.length() - 1));
    editor->setTextCursor(to);
    editor->centerCursor();
}

void MainWindow::next_problem()
{
    const QTextCursor cursor = editor->textCursor();
    moveToMark(editor, status,
               codeEditor()->nextMark(cursor.blockNumber(), cursor.positionInBlock()));
    announceProblem();
}

void MainWindow::previous_problem()
{
    const QTextCursor cursor = editor->textCursor();
    moveToMark(editor, status,
               codeEditor()->previousMark(cursor.blockNumber(), cursor.positionInBlock()));
    announceProblem();
}

// The status bar now names the problem at the cursor; a screen reader is
// told so even when it is the same text as before.
void MainWindow::announceProblem()
{
    if (checklabel->text().isEmpty())
        return;
    QAccessibleEvent event(checklabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void MainWindow::apply_suggestion()
{
    const QTextCursor cursor = editor->textCursor();
    const int column = cursor.positionInBlock();
    const CodeEditor::ProblemMark *chosen = nullptr;
    QString suggestion;
    for (const CodeEditor::ProblemMark *mark : codeEditor()->marksOn(cursor.blockNumber())) {
        const QString suggested = codeEditor()->markSuggestion(*mark);
        if (suggested.isEmpty() || mark->length == 0)
            continue;
        // The one the cursor stands in, else the line's first.
        if (!chosen || (column >= mark->column && column <= mark->column + mark->length)) {
            chosen = mark;
            suggestion = suggested;
        }
    }
    if (!chosen) {
        status->showMessage(QStringLiteral("No suggested name here."), 3000);
        return;
    }
    if (!problemsCurrent())
        return;
    replaceSpan(cursor.block().position() + chosen->column, chosen->length, suggestion);
}

void MainWindow::replaceSpan(int position, int length, const QString &with)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    cursor.insertText(with);
    editor->setTextCursor(cursor);
}
