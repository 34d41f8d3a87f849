// Every problem of the live check in the window: marks and underlines, the
// count and the problem under the cursor in the status bar, F8 and
// Shift+F8, tooltips, the Problems list and Ctrl+. for a suggested name.
#include "windowharness.h"

#include "editor/codeeditor.h"
#include "problemsdock.h"
#include "problemsmodel.h"
#include "document.h"
#include "errormessage.h"
#include "explain.h"
#include "linesplit.h"
#include "problems.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace {

// Two faulty lines, a warning and valid lines around them.
const QString Faulty = QStringLiteral("2->t1:3\n"           // 1
                                      "3<-t1:2@Paly\n"      // 2: action, did you mean Play
                                      "# a comment\n"       // 3
                                      "3<-ax:2@Stop\n"      // 4: never fires
                                      "4->T1:3\n"           // 5: sensor, did you mean t1
                                      "3<-t1:4@Play[300]"); // 6: map value

// The cast is not checked at run time. It holds as long as the window creates its editor as a
// CodeEditor.
CodeEditor *codeEditor(MainWindow &window)
{
    return static_cast<CodeEditor *>(window.editor);
}

} // namespace

// Most tests load a text through check, then compare what the window shows with what
// kvc::findProblems returns for the same text. The checker's wording is thus taken as given, and
// the tests are about carrying it to the right place. Verify counts lines from 1 and the editor
// counts blocks from 0, which accounts for the many shifts by one.
class ProblemMarksTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyProblemMarked();
    void marksWhereLinesAndBlocksDiffer_data();
    void marksWhereLinesAndBlocksDiffer();
    void countAndProblemUnderTheCursor();
    void nextAndPreviousProblem();
    void marksFollowAddedLines();
    void tooltips();
    void markTextsAreTheCheckers_data();
    void markTextsAreTheCheckers();
    void markTextsAfterAnEdit();
    void sharedAndCopiedTextsCheckAlike_data();
    void sharedAndCopiedTextsCheckAlike();
    void problemsListJumps();
    void suggestionFromTheList();
    void suggestionByShortcut();
    void validTextHasNoMarks();

private:
    void check(const QString &text);
    QAction *entry(const char *name) const;
    QString gutterTooltip(int block);

    DialogScript script;
    // Handed to testFiredTimer in init and started by check, so a test decides when the text is
    // looked at instead of waiting for a pause in typing. It is set again for each window.
    QTimer *debounce = nullptr;
    std::unique_ptr<MainWindow> window;
};

void ProblemMarksTest::init()
{
    MainWindow::Seams seams;
    // The seam has to be filled before makeWindow is called, since the window takes its timer from
    // it.
    seams.liveCheckTimer = testFiredTimer(debounce);
    window = makeWindow(script, seams);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void ProblemMarksTest::cleanup()
{
    window.reset();
}

// Puts in a text and returns once the live check has reported on it. A null string keeps the text
// that is there and only checks it again, while an empty string that is not null would clear the
// editor. A timeout marks the test as failed but leaves only this helper, so the caller runs on.
void ProblemMarksTest::check(const QString &text)
{
    if (!text.isNull())
        window->editor->setPlainText(text);
    // The spy must listen before the timer starts, or a quick result could be missed and the wait
    // would run out.
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    debounce->start(0);
    QVERIFY(checked.wait(10000));
}

QAction *ProblemMarksTest::entry(const char *name) const
{
    auto *action = window->findChild<QAction *>(QLatin1String(name));
    if (!action)
        qFatal("no action named %s", name);
    return action;
}

void ProblemMarksTest::everyProblemMarked()
{
    check(Faulty);
    const std::vector<kvc::Problem> expected = kvc::findProblems(Faulty);
    // Three errors and one warning at least. The lower bound keeps the loop below from passing on
    // an empty result.
    QVERIFY(expected.size() >= 4);
    // A reference into the editor, not a copy: it shows the marks of the latest check and follows
    // edits.
    const std::vector<CodeEditor::ProblemMark> &marks = codeEditor(*window)->problemMarks();
    QCOMPARE(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Subtracting one is enough here because Faulty ends its lines with line feeds only. Where
        // other separators occur, lines and blocks drift apart and the place has to be worked out
        // from the position.
        QCOMPARE(marks[i].block, expected[i].line - 1);
        QCOMPARE(marks[i].column, expected[i].column);
        QCOMPARE(marks[i].length, expected[i].length);
        QCOMPARE(marks[i].warning, expected[i].severity == kvc::Severity::Warning);
        QVERIFY(codeEditor(*window)->markTip(marks[i]).startsWith(
            QStringLiteral("Line %1: ").arg(expected[i].line)));
    }
    // Lines 2, 5 and 6 are errors with their pieces; line 4 a warning.
    auto errorOn = [&](int block) {
        for (const CodeEditor::ProblemMark *mark : codeEditor(*window)->marksOn(block)) {
            if (!mark->warning)
                return mark;
        }
        return static_cast<const CodeEditor::ProblemMark *>(nullptr);
    };
    // Checked before the pointers are followed in the lines below.
    QVERIFY(errorOn(1) && errorOn(4) && errorOn(5));
    // Column and length must cut exactly the faulty piece out of the line: in "3<-t1:2@Paly"
    // column 8 and length 4 give Paly, in "4->T1:3" column 3 and length 2 give T1, and 300 stands
    // at column 13 of the last line.
    QCOMPARE(Faulty.split('\n').at(1).mid(errorOn(1)->column, errorOn(1)->length),
             QStringLiteral("Paly"));
    QCOMPARE(Faulty.split('\n').at(4).mid(errorOn(4)->column, errorOn(4)->length),
             QStringLiteral("T1"));
    QCOMPARE(Faulty.split('\n').at(5).mid(errorOn(5)->column, errorOn(5)->length),
             QStringLiteral("300"));
    QCOMPARE(codeEditor(*window)->markSuggestion(*errorOn(1)), QStringLiteral("Play"));
    QCOMPARE(codeEditor(*window)->markSuggestion(*errorOn(4)), QStringLiteral("t1"));
    // The line may carry several marks; one warning among them is enough.
    bool warned = false;
    for (const CodeEditor::ProblemMark *mark : codeEditor(*window)->marksOn(3))
        warned |= mark->warning;
    QVERIFY(warned);

    // The offending pieces in view are underlined.
    QStringList underlined;
    // The editor uses extra selections for other things too, such as a tinted line, so the wavy
    // underline tells the problems apart.
    const QList<QTextEdit::ExtraSelection> selections = window->editor->extraSelections();
    for (const QTextEdit::ExtraSelection &selection : selections) {
        if (selection.format.underlineStyle() == QTextCharFormat::WaveUnderline)
            underlined << selection.cursor.selectedText();
    }
    QVERIFY2(underlined.contains(QStringLiteral("Paly")), qPrintable(underlined.join('|')));
    QVERIFY(underlined.contains(QStringLiteral("T1")));
    QVERIFY(underlined.contains(QStringLiteral("300")));
    // Six short lines fit into the view, so each mark has its underline and the numbers agree. In
    // a longer text only the part in view would count.
    QCOMPARE(underlined.size(), int(marks.size()));
    // Verify's first error keeps its tinted line.
    QCOMPARE(codeEditor(*window)->errorBlock(), 1);
}

void ProblemMarksTest::marksWhereLinesAndBlocksDiffer_data()
{
    QTest::addColumn<QString>("separator");
    // Verify ends a line at each of these; the editor keeps them inside its
    // block (a line feed and carriage returns end both).
    QTest::newRow("line separator") << QStringLiteral("\u2028");
    QTest::newRow("next line") << QStringLiteral("\u0085");
    QTest::newRow("vertical tab") << QStringLiteral("\v");
    QTest::newRow("form feed") << QStringLiteral("\f");
    QTest::newRow("line feed") << QStringLiteral("\n");
    QTest::newRow("carriage return") << QStringLiteral("\r");
    QTest::newRow("both") << QStringLiteral("\r\n");
}

void ProblemMarksTest::marksWhereLinesAndBlocksDiffer()
{
    QFETCH(QString, separator);
    // With a vertical tab the first two lines share block 0: the tab stands at 7, the second line
    // starts at 8, and Paly sits at column 8 + 8 = 16. With a line feed the same piece is in block
    // 1 at column 8.
    const QString text = QStringLiteral("2->t1:3") + separator
                         + QStringLiteral("3<-t1:2@Paly\n4->T1:3");
    check(text);
    // Each mark sits where its problem's piece is in the document.
    const QString verified = kvc::editorPlainText(window->editor->toPlainText());
    // The checker gets the text as Verify would see it, not the string of the data row, because
    // the editor has already turned a carriage return with its line feed into a single block end.
    const std::vector<kvc::Problem> expected = kvc::findProblems(verified);
    const std::vector<CodeEditor::ProblemMark> &marks = codeEditor(*window)->problemMarks();
    QCOMPARE(marks.size(), expected.size());
    QVERIFY(marks.size() >= 2);
    QStringList pieces;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // The start of the line plus the column is a position in the whole text. It can be looked
        // up in the document because a block end counts as one character in both, and so the block
        // is found without counting lines.
        const int position = kvc::lineStart(verified, expected[i].line) + expected[i].column;
        const QTextBlock block = window->editor->document()->findBlock(position);
        QCOMPARE(marks[i].block, block.blockNumber());
        QCOMPARE(marks[i].column, position - block.position());
        pieces << block.text().mid(marks[i].column, marks[i].length);
    }
    QVERIFY2(pieces.contains(QStringLiteral("Paly")), qPrintable(pieces.join('|')));
    QVERIFY(pieces.contains(QStringLiteral("T1")));
}

void ProblemMarksTest::countAndProblemUnderTheCursor()
{
    check(Faulty);
    QVERIFY(window->problemcount->isVisible());
    QCOMPARE(window->problemcount->text(), kvc::problemCountText(kvc::findProblems(Faulty)));
    // Paly, T1 and 300 are the three errors; the number of warnings behind the comma is left to
    // the comparison above.
    QVERIFY(window->problemcount->text().startsWith(QStringLiteral("3 errors, ")));

    QTextCursor cursor(window->editor->document()->findBlockByNumber(4));
    window->editor->setTextCursor(cursor);
    QCOMPARE(window->checklabel->text(), QStringLiteral("Line 5: sensor must be valid"));
    cursor = QTextCursor(window->editor->document()->findBlockByNumber(2));
    window->editor->setTextCursor(cursor);
    // Off the marked lines: the first error, as before.
    QCOMPARE(window->checklabel->text(), QStringLiteral("Line 2: action must be valid"));
    // Back on a marked line, the label leaves the first error again and names the one under the
    // cursor.
    cursor = QTextCursor(window->editor->document()->findBlockByNumber(5));
    window->editor->setTextCursor(cursor);
    QCOMPARE(window->checklabel->text(), QStringLiteral("Line 6: map value must be between 0-127"));
}

void ProblemMarksTest::nextAndPreviousProblem()
{
    check(Faulty);
    QCOMPARE(entry("next_problem_action")->shortcut(), QKeySequence(QStringLiteral("F8")));
    QCOMPARE(entry("previous_problem_action")->shortcut(),
             QKeySequence(QStringLiteral("Shift+F8")));
    // A copy, so that the list of places does not depend on what the editor does while the actions
    // run.
    const std::vector<CodeEditor::ProblemMark> marks = codeEditor(*window)->problemMarks();
    QList<QPair<int, int>> expected;
    for (const CodeEditor::ProblemMark &mark : marks) {
        const QPair<int, int> place{mark.block, mark.column};
        // Two problems can start at the same spot. The cursor stops there once, so the place is
        // listed once.
        if (!expected.contains(place))
            expected << place;
    }
    // Where the cursor is now, in the same form as the expected places: block, then column.
    auto place = [this] {
        const QTextCursor cursor = window->editor->textCursor();
        return QPair<int, int>{cursor.blockNumber(), cursor.positionInBlock()};
    };
    // From the end of the text: round to the first problem, then on in
    // order, then round again.
    window->editor->moveCursor(QTextCursor::End);
    QList<QPair<int, int>> forward;
    // One press more than there are places. The first press wraps round from the end of the text,
    // and the extra one wraps from the last place back to the first.
    for (int i = 0; i <= expected.size(); ++i) {
        entry("next_problem_action")->trigger();
        forward << place();
    }
    QList<QPair<int, int>> wanted = expected;
    wanted << expected.first();
    QCOMPARE(forward, wanted);

    // Backwards from the last line: every mark in reverse order.
    window->editor->moveCursor(QTextCursor::End);
    QList<QPair<int, int>> backward;
    // The end of the text lies behind the last mark, so the first press reaches that mark without
    // wrapping. As many presses as places then end exactly on the first.
    for (int i = 0; i < expected.size(); ++i) {
        entry("previous_problem_action")->trigger();
        backward << place();
    }
    QList<QPair<int, int>> reversed;
    for (auto it = expected.crbegin(); it != expected.crend(); ++it)
        reversed << *it;
    QCOMPARE(backward, reversed);
}

// Looks at the marks between two checks, when the editor has to move them itself. The marks before
// the edit are copied, since the editor's own list changes with each key.
void ProblemMarksTest::marksFollowAddedLines()
{
    check(Faulty);
    const std::vector<CodeEditor::ProblemMark> before = codeEditor(*window)->problemMarks();
    window->editor->moveCursor(QTextCursor::Start);
    // Two Returns at the very start put two empty blocks in front, so every mark moves down by
    // exactly two.
    QTest::keyClick(window->editor, Qt::Key_Return);
    QTest::keyClick(window->editor, Qt::Key_Return);
    const std::vector<CodeEditor::ProblemMark> &after = codeEditor(*window)->problemMarks();
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        QCOMPARE(after[i].block, before[i].block + 2);
    // Removing a line takes its marks along: line 5 (now 7) goes, and line 6
    // (now 8) moves up with its mark.
    const std::size_t onLine5 = codeEditor(*window)->marksOn(6).size();
    const std::size_t onLine6 = codeEditor(*window)->marksOn(7).size();
    QVERIFY(onLine5 > 0 && onLine6 > 0);
    QTextCursor cursor(window->editor->document()->findBlockByNumber(6));
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(codeEditor(*window)->problemMarks().size(), before.size() - onLine5);
    QCOMPARE(codeEditor(*window)->marksOn(6).size(), onLine6);
    QVERIFY(codeEditor(*window)
                ->markTip(*codeEditor(*window)->marksOn(6).front())
                .startsWith(QStringLiteral("Line 6: map value")));
}

void ProblemMarksTest::tooltips()
{
    check(Faulty);
    CodeEditor *editor = codeEditor(*window);
    // Over the gutter mark of line 2.
    const QRect line2 = editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(1)));
    // The height is measured in the viewport and used in the number area, which works because the
    // two are level. The 4 is a distance from the left edge of that area.
    const QPoint inGutter(4, line2.center().y());
    // The event is made by hand and sent directly, so neither a real mouse nor the usual hover
    // delay is involved. It carries the point twice, once for the widget and once for the screen,
    // where the tip appears.
    QHelpEvent overGutter(QEvent::ToolTip, inGutter,
                          editor->lineNumberArea()->mapToGlobal(inGutter));
    QApplication::sendEvent(editor->lineNumberArea(), &overGutter);
    // The tip may take a moment to appear, so this asks again until it is there or the time runs
    // out.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Line 2: action must be valid\n"
                                              "Did you mean Play? Ctrl+. puts it in."));
    QToolTip::hideText();

    // Over a valid route line: what it does, after its warnings if it has any.
    check(QStringLiteral("2->t1:3\n3<-t1:2@Play[10,20]\n2->ax:7-9"));
    for (int block : {0, 1, 2}) {
        const QTextBlock line = editor->document()->findBlockByNumber(block);
        QTextCursor at(line);
        // Two characters into the line, so the point lies over text and not on the border with the
        // gutter.
        at.setPosition(line.position() + 2);
        const QPoint point = editor->cursorRect(at).center();
        QHelpEvent overText(QEvent::ToolTip, point, editor->viewport()->mapToGlobal(point));
        QApplication::sendEvent(editor->viewport(), &overText);
        QTRY_VERIFY(QToolTip::isVisible());
        // An empty explanation would leave the ending compared below as a bare line feed, which
        // proves little.
        QVERIFY(!kvc::explainLine(line.text()).isEmpty());
        if (block < 2) {
            QCOMPARE(QToolTip::text(), kvc::explainLine(line.text()));
        } else {
            // The third line has a warning. It comes first, and the explanation closes the tip on
            // a line of its own.
            QVERIFY(QToolTip::text().startsWith(QStringLiteral("Line 3: ")));
            QVERIFY(QToolTip::text().endsWith(QLatin1Char('\n') + kvc::explainLine(line.text())));
        }
        QToolTip::hideText();
    }
}

// Returns the tip shown over the gutter beside a block, or a null string if none appears within
// two seconds. It moves the text cursor to the start of that block, and callers that care about
// the cursor have to set it afterwards.
QString ProblemMarksTest::gutterTooltip(int block)
{
    CodeEditor *editor = codeEditor(*window);
    QToolTip::hideText();
    const QTextBlock line = editor->document()->findBlockByNumber(block);
    editor->centerCursor();
    // The block must be in view before its rectangle is measured, or the point would lie outside
    // the visible gutter. Moving the cursor there and centring on it takes care of that.
    editor->setTextCursor(QTextCursor(line));
    editor->centerCursor();
    const QPoint at(4, editor->cursorRect(QTextCursor(line)).center().y());
    QHelpEvent over(QEvent::ToolTip, at, editor->lineNumberArea()->mapToGlobal(at));
    QApplication::sendEvent(editor->lineNumberArea(), &over);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000))
        return QString();
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

void ProblemMarksTest::markTextsAreTheCheckers_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown action") << QStringLiteral("2->t1:3\n3<-t1:2@Paly");
    QTest::newRow("unknown sensor") << QStringLiteral("3<-t1:4@Play\n4->T1:3");
    QTest::newRow("map value") << QStringLiteral("2->t1:3\n3<-t1:2@Play[300]");
    QTest::newRow("not a route line") << QStringLiteral("2->t1:3\nhello\n3<-t1:2@Play");
    QTest::newRow("never fires") << QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-ax:2@Stop");
    // The repeated lines are not next to each other, so a problem has to keep its own line number
    // across the comment and the empty line.
    QTest::newRow("duplicate, lines apart")
        << QStringLiteral("2->t1:3\n3<-t1:2@Play\n# between\n3<-t1:2@Stop\n\n3<-t1:2@Play");
    QTest::newRow("not handled") << QStringLiteral("2->t1,ax:3\n3<-t1:2@Play");
    QTest::newRow("never programmed") << QStringLiteral("2->t1:3-4\n3<-t1:2@Play");
    // Several problems in one line test that a tip lists them from left to right.
    QTest::newRow("several on a line") << QStringLiteral("4->T1:9\n9<-t1:4@Paly[300]");
    QTest::newRow("after blocks of other breaks")
        << QStringLiteral("2->t1:3\v3<-t1:2@Paly\f\u00a0\n\u00853<-t1:2@Stop\n4->T1:3");
}

void ProblemMarksTest::markTextsAreTheCheckers()
{
    // The texts of a mark (its tooltip, the status line) and of its row in
    // the Problems list are made when shown, from the problem the mark
    // points to: they must be that problem's, as the checker words it.
    QFETCH(QString, text);
    check(text);
    const QString verified = kvc::editorPlainText(window->editor->toPlainText());
    const std::vector<kvc::Problem> expected = kvc::findProblems(verified);
    QVERIFY(!expected.empty());
    // What the window is expected to say: for an error the reason drawn from the message, for a
    // warning the message itself. If no reason can be drawn, the full message is used, so the text
    // is not left blank.
    const auto says = [](const kvc::Problem &problem) {
        const QString reason = problem.severity == kvc::Severity::Error
                                   ? kvc::errorReason(problem.message)
                                   : problem.message;
        return reason.isEmpty() ? problem.message : reason;
    };
    // Each line's tooltip: its problems from left to right, with their
    // suggestions.
    QMap<int, QVector<QPair<int, QString>>> tips;
    // Grouped by block rather than by line, since one block can hold several of the checker's
    // lines and the gutter shows one tip for all of them. The column within the block is kept for
    // sorting.
    for (const kvc::Problem &problem : expected) {
        const int position = kvc::lineStart(verified, problem.line) + problem.column;
        const QTextBlock block = window->editor->document()->findBlock(position);
        QString tip = QStringLiteral("Line %1: %2").arg(problem.line).arg(says(problem));
        if (!problem.suggestion.isEmpty())
            tip += QStringLiteral("\nDid you mean %1? Ctrl+. puts it in.").arg(problem.suggestion);
        tips[block.blockNumber()] << qMakePair(position - block.position(), tip);
    }
    for (auto it = tips.begin(); it != tips.end(); ++it) {
        // Stable, so problems at the same column keep the checker's order. An ordinary sort could
        // swap them and make the comparison depend on chance.
        std::stable_sort(it->begin(), it->end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList lines;
        for (const auto &tip : qAsConst(*it))
            lines << tip.second;
        QCOMPARE(gutterTooltip(it.key()), lines.join(QLatin1Char('\n')));
        // The status line names the line's first problem, once the cursor
        // comes to the line.
        const QTextBlock block = window->editor->document()->findBlockByNumber(it.key());
        // The tooltip helper has left the cursor at the start of this block already, and setting
        // it there again would be no move. Going to the end first makes the return a real change,
        // which the label can react to.
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        window->editor->setTextCursor(cursor);
        window->editor->setTextCursor(QTextCursor(block));
        // Only the first line of the tip is compared, as the label leaves out the suggestion that
        // may follow.
        QCOMPARE(window->checklabel->text(), lines.front().section(QLatin1Char('\n'), 0, 0));
    }
    // The Problems list, row by row.
    QAbstractItemModel *model = window->problems_dock->view()->model();
    // Rows stand in the checker's order, not sorted by place, so row and problem share an index.
    QCOMPARE(model->rowCount(), int(expected.size()));
    for (int row = 0; row < model->rowCount(); ++row) {
        const kvc::Problem &problem = expected[std::size_t(row)];
        QCOMPARE(model->index(row, ProblemsModel::LineColumn).data().toInt(), problem.line);
        QCOMPARE(model->index(row, ProblemsModel::ProblemColumn).data().toString(), says(problem));
        // The cell shows the short reason, and its tooltip the whole line as the console prints
        // it.
        QCOMPARE(model->index(row, ProblemsModel::ProblemColumn).data(Qt::ToolTipRole).toString(),
                 problem.consoleLine());
        QCOMPARE(model->index(row, ProblemsModel::SuggestionColumn).data().toString(),
                 problem.suggestion);
    }
}

void ProblemMarksTest::markTextsAfterAnEdit()
{
    // Edited after the check, the marks move with their lines and keep
    // saying what the check found, until the next check.
    check(Faulty);
    // Copied before the edit, so that the last comparison can start from the old block of the
    // first mark.
    const std::vector<CodeEditor::ProblemMark> marks = codeEditor(*window)->problemMarks();
    QMap<int, QString> before;
    // Two marks in one block ask for the same tip and store it twice under the same key, which
    // does no harm.
    for (const CodeEditor::ProblemMark &mark : marks)
        before[mark.block] = gutterTooltip(mark.block);
    QVERIFY(before.size() >= 4);
    QVERIFY(before.value(1).startsWith(QStringLiteral("Line 2: action must be valid")));
    QTextCursor cursor(window->editor->document());
    cursor.insertText(QStringLiteral("# new\n# lines\n"));
    cursor.setPosition(window->editor->document()->findBlockByNumber(3).position());
    cursor.insertText(QStringLiteral("  "));
    // Each tip is looked for two blocks further down and must be unchanged, including the line
    // number it names.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(gutterTooltip(it.key() + 2), it.value());
    // F8 from the top lands on the first mark's new place.
    window->editor->moveCursor(QTextCursor::Start);
    entry("next_problem_action")->trigger();
    QCOMPARE(window->editor->textCursor().blockNumber(), marks.front().block + 2);
}

void ProblemMarksTest::sharedAndCopiedTextsCheckAlike_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("line feeds") << Faulty;
    // The same text with other line ends; the editor makes a single block end of each pair.
    QTest::newRow("carriage returns") << QString(Faulty).replace('\n', QStringLiteral("\r\n"));
    QTest::newRow("breaks within blocks")
        << QStringLiteral("2->t1:3\v3<-t1:2@Paly\f# x\u00a0y\n\u00854->T1:3\n\n3<-t1:4@Play[300]");
    // The only row in which no marks at all are expected.
    QTest::newRow("empty") << QString();
}

void ProblemMarksTest::sharedAndCopiedTextsCheckAlike()
{
    // The check takes the journal's mirror of the text (blocks end at line
    // feeds) when it can, and a copy out of the editor (blocks end at
    // U+2029) otherwise: both find the same marks.
    QFETCH(QString, text);
    // Set directly and not through check, which would take the null string of the empty row as a
    // wish to keep the old text. No timer is involved: both checks below are called straight away.
    window->editor->setPlainText(text);
    // Selects the whole document, because the selected text is what comes with U+2029 at the block
    // ends.
    QTextCursor all(window->editor->document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    const LiveCheck::Outcome copied = LiveCheck::check(all.selectedText());
    const LiveCheck::Outcome shared = LiveCheck::checkPlain(window->editor->toPlainText());
    QCOMPARE(shared.position, copied.position);
    QCOMPARE(shared.line, copied.line);
    QCOMPARE(shared.reason, copied.reason);
    QCOMPARE(shared.problems.size(), copied.problems.size());
    QCOMPARE(shared.marks.size(), copied.marks.size());
    // Marks are missing exactly when the text is empty. Otherwise two results that both found
    // nothing would pass as alike.
    QCOMPARE(copied.marks.empty(), text.isEmpty());
    // The sizes were compared before, so one index serves both lists.
    for (std::size_t i = 0; i < copied.marks.size(); ++i) {
        QCOMPARE(shared.marks[i].block, copied.marks[i].block);
        QCOMPARE(shared.marks[i].column, copied.marks[i].column);
        QCOMPARE(shared.marks[i].length, copied.marks[i].length);
        QCOMPARE(shared.marks[i].problem, copied.marks[i].problem);
    }
    QCOMPARE(shared.devices, copied.devices);
}

void ProblemMarksTest::problemsListJumps()
{
    check(Faulty);
    // The dock starts hidden, so it is the click on the count that brings it up.
    QVERIFY(!window->problems_dock->isVisible());
    QTest::mouseClick(window->problemcount, Qt::LeftButton);
    QVERIFY(window->problems_dock->isVisible());
    QTreeView *view = window->problems_dock->view();
    const std::vector<kvc::Problem> expected = kvc::findProblems(Faulty);
    QCOMPARE(view->model()->rowCount(), int(expected.size()));
    int row5 = -1;
    // The row is searched for by its line number, because its index depends on how many problems
    // the lines above have.
    for (int row = 0; row < int(expected.size()); ++row) {
        QCOMPARE(view->model()->index(row, ProblemsModel::LineColumn).data().toInt(),
                 expected[row].line);
        if (expected[row].line == 5)
            row5 = row;
    }
    QVERIFY(row5 >= 0);
    QCOMPARE(view->model()->index(row5, ProblemsModel::ProblemColumn).data().toString(),
             QStringLiteral("sensor must be valid"));
    QCOMPARE(view->model()->index(row5, ProblemsModel::SuggestionColumn).data().toString(),
             QStringLiteral("t1"));
    // A click on the problem goes to its piece.
    const QModelIndex cell = view->model()->index(row5, ProblemsModel::ProblemColumn);
    // A cell out of view has no usable rectangle, so it is scrolled in first. The click goes to
    // the viewport, as that is the widget which receives the mouse in an item view, and visualRect
    // is given in its coordinates.
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    QCOMPARE(window->editor->textCursor().blockNumber(), 4);
    // Column 3 is where T1 starts in "4->T1:3", so the jump goes to the piece and not just to the
    // line.
    QCOMPARE(window->editor->textCursor().positionInBlock(), 3);
    // Return on another row goes there.
    window->editor->moveCursor(QTextCursor::Start);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(window->editor->textCursor().blockNumber(), expected[0].line - 1);
}

void ProblemMarksTest::suggestionFromTheList()
{
    check(Faulty);
    window->problems_dock->show();
    QTreeView *view = window->problems_dock->view();
    int row2 = -1;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        // Found by its suggestion, since that is the cell to be clicked.
        if (view->model()->index(row, ProblemsModel::SuggestionColumn).data().toString() == "Play")
            row2 = row;
    }
    QVERIFY(row2 >= 0);
    const QModelIndex cell = view->model()->index(row2, ProblemsModel::SuggestionColumn);
    view->scrollTo(cell);
    // A click in this column puts the suggestion in, while a click on the problem only moves the
    // cursor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    QCOMPARE(window->editor->document()->findBlockByNumber(1).text(),
             QStringLiteral("3<-t1:2@Play"));
}

void ProblemMarksTest::suggestionByShortcut()
{
    check(Faulty);
    QCOMPARE(entry("apply_suggestion_action")->shortcut(), QKeySequence(QStringLiteral("Ctrl+.")));
    const QTextBlock line5 = window->editor->document()->findBlockByNumber(4);
    QTextCursor cursor(line5);
    // Between the T and the 1, so the cursor is inside the faulty piece.
    cursor.setPosition(line5.position() + 4);
    window->editor->setTextCursor(cursor);
    entry("apply_suggestion_action")->trigger();
    QCOMPARE(window->editor->document()->findBlockByNumber(4).text(), QStringLiteral("4->t1:3"));
    // Typed again before the next check: nothing is put in from stale marks.
    QTextCursor line2(window->editor->document()->findBlockByNumber(1));
    // The cursor stands at the start of the line, away from Paly. The same place works after the
    // next check, so it is the edit since the last check that holds the suggestion back here, not
    // the cursor.
    window->editor->setTextCursor(line2);
    entry("apply_suggestion_action")->trigger();
    QCOMPARE(window->editor->document()->findBlockByNumber(1).text(),
             QStringLiteral("3<-t1:2@Paly"));
    // The null string keeps the edited text and only renews the marks.
    check(QString());
    window->editor->setTextCursor(QTextCursor(window->editor->document()->findBlockByNumber(1)));
    entry("apply_suggestion_action")->trigger();
    QCOMPARE(window->editor->document()->findBlockByNumber(1).text(),
             QStringLiteral("3<-t1:2@Play"));
    // One Undo takes it back.
    window->editor->undo();
    QCOMPARE(window->editor->document()->findBlockByNumber(1).text(),
             QStringLiteral("3<-t1:2@Paly"));
}

// The faulty text is checked first, so that there are marks, a count, rows and a status text for
// the second check to clear away. On a new window all of them might simply never have been set.
void ProblemMarksTest::validTextHasNoMarks()
{
    check(Faulty);
    check(QStringLiteral("2->t1:3\n3<-t1:2@Play"));
    QVERIFY(codeEditor(*window)->problemMarks().empty());
    QVERIFY(!window->problemcount->isVisible());
    QCOMPARE(window->problems_model->rowCount(), 0);
    QCOMPARE(window->checklabel->text(), QString());
}

// Builds the application and runs the tests of this class one after the other. The moc file is
// included below because a class with Q_OBJECT that is declared in a source file needs its
// generated code in the same unit.
QTEST_MAIN(ProblemMarksTest)
#include "tst_problemmarks.moc"
