// Finding an error where it is: the line-number gutter, the cursor position
// in the status bar, the jump to and the mark on the faulty line after
// Verify and after a double click in the console, the highlighter's formats
// and the live check while typing.

#include "windowharness.h"

#include "editor/codeeditor.h"
#include "editor/highlighter.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QPlainTextDocumentLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

class ErrorMarksTest : public QObject
{
    Q_OBJECT

private slots:
    void gutterGrowsWithTheLines();
    void gutterFollowsZoom();
    void cursorPositionInTheStatusBar();
    void failedVerifyJumpsAndMarks_data();
    void failedVerifyJumpsAndMarks();
    void markClearedByAnEdit();
    void markClearedByTheNextVerify();
    void consoleDoubleClick_data();
    void consoleDoubleClick();
    void highlighterFormats_data();
    void highlighterFormats();
    void highlighterDarkPalette();
    void highlighterFollowsTheEditorsPalette();
    void highlightingOffForALargeText();
    void liveCheck();
    void liveCheckWaitsForTypingToStop();
    void liveCheckOfAnOlderTextIsDropped();

private:
    // The static_cast is not checked at run time. It relies on the window having built its editor
    // as a CodeEditor; with another class behind the pointer, every use here would be undefined
    // behaviour.
    static CodeEditor *codeEditor(MainWindow &window)
    {
        return static_cast<CodeEditor *>(window.editor);
    }
    // Puts line feeds between the lines and none at the end, so the document gets exactly count
    // blocks: lines(9) has 8 line feeds and 9 blocks. A closing line feed would add an empty block
    // and shift the digit steps and block numbers the tests rely on.
    static QString lines(int count, const QString &line = QStringLiteral("3->t1:5"))
    {
        QStringList all;
        for (int i = 0; i < count; ++i)
            all << line;
        return all.join(QLatin1Char('\n'));
    }
};

// Compares differences in width, not absolute widths, so the font and the gutter's margins do not
// matter.
void ErrorMarksTest::gutterGrowsWithTheLines()
{
    DialogScript script;
    auto window = makeWindow(script);
    CodeEditor *editor = codeEditor(*window);
    const int digit = editor->fontMetrics().horizontalAdvance(QLatin1Char('9'));

    // The empty document has one block, so the series starts from a one-digit gutter and the step
    // to 9 lines must change nothing.
    int previous = editor->lineNumberAreaWidth();
    QCOMPARE(editor->lineNumberArea()->width(), previous);
    QCOMPARE(editor->viewport()->geometry().left() - editor->contentsRect().left(), previous);
    // The counts stand on both sides of a digit boundary: 9 to 10 and 99 to 100 must add one
    // digit, 10 to 99 none, and 100 to 1000 to 10000 one each.
    for (int count : {9, 10, 99, 100, 1000, 10000}) {
        editor->setPlainText(lines(count));
        // Lets pending layout and resize events run before the widths are read.
        QApplication::processEvents();
        const int width = editor->lineNumberAreaWidth();
        // One digit more from 10, 100, ... lines on; the same within a decade.
        const bool newDecade = count == 10 || count == 100 || count == 1000 || count == 10000;
        QCOMPARE(width - previous, newDecade ? digit : 0);
        QCOMPARE(editor->lineNumberArea()->width(), width);
        // The text starts right of the gutter.
        QCOMPARE(editor->viewport()->geometry().left() - editor->contentsRect().left(), width);
        previous = width;
    }
    // Shrinking counts too. The last width was that of five digits for 10000 lines; 5 lines need
    // one digit, so four digits' worth must go.
    editor->setPlainText(lines(5));
    QApplication::processEvents();
    QCOMPARE(editor->lineNumberAreaWidth(), previous - 4 * digit);
}

void ErrorMarksTest::gutterFollowsZoom()
{
    DialogScript script;
    auto window = makeWindow(script);
    CodeEditor *editor = codeEditor(*window);
    // The number of lines stays at 120 throughout, so three digits are needed before and after,
    // and a wider gutter can only come from the larger font.
    editor->setPlainText(lines(120));
    const int before = editor->lineNumberArea()->width();
    const QList<QAction *> actions = window->findChildren<QAction *>(
        QStringLiteral("zoom_in_action"));
    // Exactly one match is required; with two actions of that name, first() could trigger the
    // wrong one.
    QCOMPARE(actions.size(), 1);
    for (int i = 0; i < 4; ++i)
        actions.first()->trigger();
    QApplication::processEvents();
    QVERIFY2(editor->lineNumberArea()->width() > before,
             qPrintable(
                 QStringLiteral("%1 -> %2").arg(before).arg(editor->lineNumberArea()->width())));
    // Being wider than before is not enough: the gutter must have taken the very width the editor
    // now computes, or the numbers would be drawn in a strip of stale size.
    QCOMPARE(editor->lineNumberArea()->width(), editor->lineNumberAreaWidth());
}

void ErrorMarksTest::cursorPositionInTheStatusBar()
{
    DialogScript script;
    auto window = makeWindow(script);
    QCOMPARE(window->positionlabel->text(), QStringLiteral("Line 1, Col 1"));
    window->editor->setPlainText(QStringLiteral("# a\n3->t1:5\n"));
    QTextCursor cursor = window->editor->textCursor();
    // Four characters for "# a" and its line break, then three into the second line. Position 7 is
    // thus block 1, offset 3, which the label shows counted from 1.
    cursor.setPosition(4 + 3);
    window->editor->setTextCursor(cursor);
    QCOMPARE(window->positionlabel->text(), QStringLiteral("Line 2, Col 4"));
    // Two typed characters move the offset from 3 to 5, so the label has to follow typing as well
    // as a cursor set by code.
    QTest::keyClicks(window->editor, QStringLiteral("xy"));
    QCOMPARE(window->positionlabel->text(), QStringLiteral("Line 2, Col 6"));
    // Beside the status line, which keeps its own text.
    QVERIFY(window->statuslabel->text().startsWith(QLatin1String("NETWORK 192.168.1.0")));
    // isVisibleTo() asks whether the label would show if the window did, so the answer does not
    // depend on the window being on screen.
    QVERIFY(window->positionlabel->isVisibleTo(window.get()));
}

// Each row holds a faulty text, the block counted from 0 where the jump must land, and the whole
// status text, whose line number is that block plus 1.
void ErrorMarksTest::failedVerifyJumpsAndMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("status");
    // 300 good lines, the faulty one and 300 more make 601 blocks with the fault in block 300, far
    // enough from the end of the text that the jump has to scroll.
    QString many = lines(300) + QStringLiteral("\n4<-T1:3@Play\n") + lines(300);
    QTest::newRow("line 301 of 601")
        << many << 300 << QStringLiteral("Line 301: sensor must be valid");
    // Block 0 is the lowest valid mark. Code that took 0 for "no mark" instead of -1 would fail
    // here.
    QTest::newRow("first line") << QStringLiteral("x\n3->t1:5") << 0
                                << QStringLiteral("Line 1: syntax error");
    // The blank line counts as a line, so the fault is in block 2. The message writes the device
    // as 7 where the text has 007, so the faulty line could not be found by searching for the
    // words of the message.
    QTest::newRow("ranges, a message without its line")
        << QStringLiteral("3->t1:5\n\n007->t1:5,6,7,8\n") << 2
        << QStringLiteral("Line 3: maximum 3 ID ranges for 7->");
    // CR LF is one break and the lone CR another, which puts the fault on the third line. Counting
    // CR LF as two breaks would send the jump to block 3.
    QTest::newRow("CR LF and CR breaks as the file had them")
        << QStringLiteral("3->t1:5\r\n4->t2:6\r4<-t1:3@Stop[300]") << 2
        << QStringLiteral("Line 3: map value must be between 0-127");
}

void ErrorMarksTest::failedVerifyJumpsAndMarks()
{
    QFETCH(QString, text);
    QFETCH(int, block);
    QFETCH(QString, status);

    // Declared before the window and therefore destroyed after it, so the document's folder exists
    // as long as the window does.
    QTemporaryDir dir;
    DialogScript script;
    auto window = windowWithNamedDocument(dir.path(), script);
    // An empty pointer ends the test here as a failure; going on would crash the whole run.
    QVERIFY(window);
    CodeEditor *editor = codeEditor(*window);
    editor->setPlainText(text);
    // Moves the cursor away from the fault first, so that finding it there later proves the jump.
    // In the row where the fault is on the last line, it is the check for offset 0 that shows the
    // move.
    editor->moveCursor(QTextCursor::End);

    // The first field of the result must be true although the text is faulty, so it cannot be read
    // as "the text is valid".
    QVERIFY(std::get<0>(window->verify()));

    // The cursor at the start of the faulty line, in sight, and the line marked.
    QCOMPARE(editor->textCursor().blockNumber(), block);
    QCOMPARE(editor->textCursor().positionInBlock(), 0);
    QCOMPARE(editor->errorBlock(), block);
    // The mark is an extra selection, which is painted over the text without becoming part of the
    // document. A mark left over from earlier would make the count two.
    const QList<QTextEdit::ExtraSelection> marks = editor->extraSelections();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.first().cursor.blockNumber(), block);
    // Full width makes the mark reach across the whole pane, so a short line is marked as clearly
    // as a long one.
    QVERIFY(marks.first().format.property(QTextFormat::FullWidthSelection).toBool());
    // cursorRect() is in the viewport's coordinates, so holding it against the viewport's own rect
    // tells whether the line was scrolled into view.
    const QRect line = editor->cursorRect();
    QVERIFY(editor->viewport()->rect().contains(line.center()));
    QCOMPARE(window->checklabel->text(), status);
    // What Verify itself does is untouched: two console lines, a saved file.
    QCOMPARE(window->console->toPlainText().count(QLatin1Char('\n')), 2);
    QCOMPARE(window->positionlabel->text(), QStringLiteral("Line %1, Col 1").arg(block + 1));
}

void ErrorMarksTest::markClearedByAnEdit()
{
    DialogScript script;
    script.saveAnswers << QString();
    auto window = makeWindow(script);
    CodeEditor *editor = codeEditor(*window);
    editor->setPlainText(QStringLiteral("3->t1:5\n4<-T1:3@Play\n3->t2:5"));
    window->verify();
    QCOMPARE(editor->errorBlock(), 1);

    // Formats applied again (the highlighter at work) are no edit.
    window->highlighter->rehighlight();
    QCOMPARE(editor->errorBlock(), 1);
    // Nor is moving about.
    editor->moveCursor(QTextCursor::End);
    QCOMPARE(editor->errorBlock(), 1);

    // Typing anywhere is.
    QTest::keyClicks(editor, QStringLiteral("6"));
    // The block number, the painted selection and the words in the status bar must go together;
    // one left behind would point at a text that no longer exists.
    QCOMPARE(editor->errorBlock(), -1);
    QVERIFY(editor->extraSelections().isEmpty());
    QCOMPARE(window->checklabel->text(), QString());

    // So is replacing one character by one (same length, different text).
    window->verify();
    QCOMPARE(editor->errorBlock(), 1);
    QTextCursor cursor(editor->document()->findBlockByNumber(1));
    // Selects the 4 that starts the second line, and the 5 typed next takes its place. The length
    // is the same before and after, so comparing lengths would miss this edit.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, QStringLiteral("5"));
    QCOMPARE(editor->errorBlock(), -1);
}

// Runs verify() three times on one window, so each outcome meets what the last one left: a fault
// in block 1, then none, then one in block 2.
void ErrorMarksTest::markClearedByTheNextVerify()
{
    DialogScript script;
    auto window = makeWindow(script);
    CodeEditor *editor = codeEditor(*window);
    editor->setPlainText(QStringLiteral("3->t1:5\n4<-T1:3@Play\n3->t2:5"));
    window->verify();
    QCOMPARE(editor->errorBlock(), 1);
    // A valid text on the next Verify: no mark, nothing in the status bar.
    editor->setPlainText(QStringLiteral("3->t1:5\n4<-t1:3@Play\n3->t2:5"));
    window->verify();
    QCOMPARE(editor->errorBlock(), -1);
    QVERIFY(editor->extraSelections().isEmpty());
    QCOMPARE(window->checklabel->text(), QString());
    // An error elsewhere moves the mark there.
    editor->setPlainText(QStringLiteral("3->t1:5\n4<-t1:3@Play\n3->t2:x"));
    window->verify();
    QCOMPARE(editor->errorBlock(), 2);
}

void ErrorMarksTest::consoleDoubleClick_data()
{
    // consoleLine is the console line to click, counted from 0, and block the editor block
    // expected afterwards, -1 when the click must not set a mark.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("consoleLine");
    QTest::addColumn<int>("block");
    QTest::newRow("error line") << QStringLiteral("3->t1:5\n\n\n4<-t1:3@play\n") << 1 << 3;
    QTest::newRow("message naming a device") << QStringLiteral("# c\n3->t1:5,6,7,8\n") << 1 << 1;
    QTest::newRow("Parsing... goes nowhere")
        << QStringLiteral("3->t1:5\n\n\n4<-t1:3@play\n") << 0 << -1;
}

void ErrorMarksTest::consoleDoubleClick()
{
    QFETCH(QString, text);
    QFETCH(int, consoleLine);
    QFETCH(int, block);

    DialogScript script;
    auto window = makeWindow(script);
    CodeEditor *editor = codeEditor(*window);
    editor->setPlainText(text);
    window->verify();
    // The mark goes with an edit; the double click brings it back.
    editor->moveCursor(QTextCursor::Start);
    // A blank typed and deleted again is an edit that leaves the text as Verify read it, so the
    // line number in the console still fits.
    QTest::keyClicks(editor, QStringLiteral(" "));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->errorBlock(), -1);
    const QString consoleBefore = window->console->toPlainText();

    const QTextBlock clicked = window->console->document()->findBlockByNumber(consoleLine);
    QTextCursor at(clicked);
    // Two characters in, the point lies on the line's text and not at its edge. cursorRect() gives
    // viewport coordinates, which is why the double click goes to the viewport and not to the
    // console widget.
    at.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    const QPoint point = window->console->cursorRect(at).center();
    QTest::mouseDClick(window->console->viewport(), Qt::LeftButton, Qt::NoModifier, point);

    QCOMPARE(editor->errorBlock(), block);
    // With -1 there is no line to jump to, and where the cursor stands is left open.
    if (block >= 0) {
        QCOMPARE(editor->textCursor().blockNumber(), block);
        QCOMPARE(editor->textCursor().positionInBlock(), 0);
    }
    QCOMPARE(window->console->toPlainText(), consoleBefore);
}

// One expected format range, with start and length counted in characters from the start of its
// line. known is false for a sensor or action name that is not valid, such as zz or Plya, and then
// a wavy underline is expected.
struct Span {
    int start;
    int length;
    kvc::TokenKind kind;
    bool known;
};
// addColumn and QFETCH carry the value in a QVariant, which needs this declaration for a type of
// one's own. It has to stand after Span is complete and before the first use.
Q_DECLARE_METATYPE(QVector<Span>)

void ErrorMarksTest::highlighterFormats_data()
{
    using K = kvc::TokenKind;
    QTest::addColumn<QString>("line");
    QTest::addColumn<QVector<Span>>("spans");
    QTest::newRow("comment") << QStringLiteral("# all") << QVector<Span>{{0, 5, K::Comment, true}};
    // The comma at 5 and the colon at 8 have no span, so they must stay without a format; that is
    // why the spans jump from 3 + 2 to 6 and from 6 + 2 to 9.
    QTest::newRow("send") << QStringLiteral("3->t1,zz:5-9")
                          << QVector<Span>{{0, 1, K::DeviceId, true},
                                           {1, 2, K::Arrow, true},
                                           {3, 2, K::Sensor, true},
                                           {6, 2, K::Sensor, false},
                                           {9, 3, K::Range, true}};
    // The number after the colon is a device here, where the send line has a range. Plya takes 8
    // to 11 and the bracket 12, so the two values stand at 13 and 15.
    QTest::newRow("receive") << QStringLiteral("4<-t1:3@Plya[1,2]")
                             << QVector<Span>{{0, 1, K::DeviceId, true},
                                              {1, 2, K::Arrow, true},
                                              {3, 2, K::Sensor, true},
                                              {6, 1, K::DeviceId, true},
                                              {8, 4, K::Action, false},
                                              {13, 1, K::MappingValue, true},
                                              {15, 1, K::MappingValue, true}};
    // Text that is no command must give no ranges at all, not one range with a default format.
    QTest::newRow("plain text") << QStringLiteral("hello") << QVector<Span>{};
}

void ErrorMarksTest::highlighterFormats()
{
    QFETCH(QString, line);
    QFETCH(QVector<Span>, spans);

    QTextDocument document;
    // Laid out as in the editor pane: a document without a layout reports no changes.
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    auto *highlighter = new Highlighter(&document);
    highlighter->follow(&document);
    // The line under test comes second, so a highlighter that counted from the start of the
    // document instead of the block would give wrong positions.
    document.setPlainText(QStringLiteral("# before\n") + line);
    const QVector<QTextLayout::FormatRange> ranges = document.lastBlock().layout()->formats();
    // The loop below runs to the size of spans and indexes ranges with it, so the sizes must be
    // equal first.
    QCOMPARE(ranges.size(), spans.size());
    for (int i = 0; i < spans.size(); ++i) {
        QCOMPARE(ranges[i].start, spans[i].start);
        QCOMPARE(ranges[i].length, spans[i].length);
        QCOMPARE(ranges[i].format, highlighter->format(spans[i].kind, spans[i].known));
        // Checks both ways: a wrong name without the underline fails, and so does a right name
        // with it.
        QCOMPARE(ranges[i].format.underlineStyle() == QTextCharFormat::WaveUnderline,
                 !spans[i].known);
    }
    // Every kind has a colour of its own.
    QSet<QRgb> colours;
    // Relies on the kinds running from 0 without gaps and on Range being the last. A kind added
    // after Range would not be looked at, here and in the palette test.
    for (int kind = 0; kind <= int(kvc::TokenKind::Range); ++kind)
        colours << highlighter->format(kvc::TokenKind(kind)).foreground().color().rgb();
    // The set holds each colour once, so two kinds that share a colour leave it one short.
    QCOMPARE(colours.size(), int(kvc::TokenKind::Range) + 1);
}

void ErrorMarksTest::highlighterDarkPalette()
{
    QTextDocument document;
    auto *highlighter = new Highlighter(&document);
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    // Each kind stands out from the base it is drawn on.
    for (const QPalette &palette : {light, dark}) {
        highlighter->setPalette(palette);
        const int base = palette.color(QPalette::Base).lightness();
        for (int kind = 0; kind <= int(kvc::TokenKind::Range); ++kind) {
            const int text =
                highlighter->format(kvc::TokenKind(kind)).foreground().color().lightness();
            // Lightness runs from 0 to 255. White has 255 and the dark base 30, so a distance of
            // 70 means at most 185 on the light base and at least 100 on the dark one.
            QVERIFY2(qAbs(text - base) >= 70,
                     qPrintable(QStringLiteral("kind %1: %2 on %3").arg(kind).arg(text).arg(base)));
        }
    }
}

void ErrorMarksTest::highlighterFollowsTheEditorsPalette()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("# note\n3->t1:5"));
    const QColor lightComment =
        window->highlighter->format(kvc::TokenKind::Comment).foreground().color();
    QPalette dark = window->editor->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    // Set on the editor and not on the highlighter: the change has to reach the highlighter
    // without further help.
    window->editor->setPalette(dark);
    const QColor darkComment =
        window->highlighter->format(kvc::TokenKind::Comment).foreground().color();
    QVERIFY(darkComment.lightness() > lightComment.lightness());
    // And the text is coloured anew with it.
    const QVector<QTextLayout::FormatRange> ranges =
        window->editor->document()->firstBlock().layout()->formats();
    // The whole first line is one comment, so a single range covers it.
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.first().format.foreground().color(), darkComment);
}

void ErrorMarksTest::highlightingOffForALargeText()
{
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    auto *highlighter = new Highlighter(&document);
    // The limit is set low so that a small text passes it: 500 lines of 7 characters with 499
    // breaks make 3999 characters, while the 3 lines further down make 23.
    highlighter->follow(&document, 1000);
    QVERIFY(highlighter->isActive());
    document.setPlainText(lines(500));
    // Too large: left plain, not even laid out line by line.
    QVERIFY(!highlighter->isActive());
    QVERIFY(document.lastBlock().layout()->formats().isEmpty());
    // Small again: coloured again.
    document.setPlainText(lines(3));
    // Switching off is expected at once, but switching on again may take a turn of the event loop,
    // so this check waits.
    QTRY_VERIFY(highlighter->isActive());
    QVERIFY(!document.lastBlock().layout()->formats().isEmpty());
    // A cursor made from the document stands at its start, so this adds a new first line and shows
    // that later edits are coloured too.
    QTextCursor(&document).insertText(QStringLiteral("4->t2:9\n"));
    QVERIFY(!document.firstBlock().layout()->formats().isEmpty());
}

void ErrorMarksTest::liveCheck()
{
    QTemporaryDir dir;
    DialogScript script;
    script.openAnswers << dir.filePath(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(script.openAnswers.first(), "3->t1:5\n"));
    QTimer *debounce = nullptr;
    MainWindow::Seams seams;
    seams.liveCheckTimer = testFiredTimer(debounce);
    auto window = makeWindow(script, seams);
    // testFiredTimer() fills in debounce only when the window asks for its timer, so the pointer
    // is null until makeWindow() has run.
    QVERIFY(debounce);
    window->file_open();
    const QString console = window->console->toPlainText();
    CodeEditor *editor = codeEditor(*window);

    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("4<-t1:3@Paly"));
    QVERIFY(debounce->isActive());
    QCOMPARE(editor->errorBlock(), -1);
    // Stands for the pause in typing running out: the timer fires at the next turn of the event
    // loop.
    debounce->start(0);
    // The file ended in a line break, so the new line is line 3.
    QTRY_COMPARE(window->checklabel->text(), QStringLiteral("Line 3: action must be valid"));
    QCOMPARE(editor->errorBlock(), 2);
    // The cursor stays where the user writes.
    QCOMPARE(editor->textCursor().position(), editor->document()->characterCount() - 1);

    // Valid again: the mark and the words go.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Backspace);
    // The three backspaces leave the P of "Paly", which these letters complete to "Play".
    QTest::keyClicks(editor, QStringLiteral("lay"));
    QCOMPARE(editor->document()->lastBlock().text(), QStringLiteral("4<-t1:3@Play"));
    // The edits have already cleared the label and the mark, so empty ones prove nothing. Only the
    // signal tells that a check really ran and found no fault.
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    debounce->start(0);
    QTRY_COMPARE(checked.count(), 1);
    QCOMPARE(window->checklabel->text(), QString());
    QCOMPARE(editor->errorBlock(), -1);

    // Nothing saved, nothing written to the console, no dialog asked.
    QCOMPARE(fileBytes(script.openAnswers.isEmpty() ? dir.filePath(QStringLiteral("show.kvc"))
                                                    : script.openAnswers.first()),
             QByteArray("3->t1:5\n"));
    QCOMPARE(window->console->toPlainText(), console);
    QCOMPARE(script.saveAsked, 0);
    QVERIFY(editor->document()->isModified());
}

void ErrorMarksTest::liveCheckWaitsForTypingToStop()
{
    DialogScript script;
    QTimer *debounce = nullptr;
    MainWindow::Seams seams;
    seams.liveCheckTimer = testFiredTimer(debounce);
    auto window = makeWindow(script, seams);
    CodeEditor *editor = codeEditor(*window);
    QTest::keyClicks(editor, QStringLiteral("3->q"));
    debounce->start(0);
    QTRY_COMPARE(window->checklabel->text(), QStringLiteral("Line 1: Send ID must be a number"));
    // Every key starts the wait again (the timer is started anew, so it is
    // still waiting); no check runs meanwhile.
    debounce->setInterval(3600 * 1000);
    QTest::keyClicks(editor, QStringLiteral(":5"));
    QVERIFY(debounce->isActive());
    // Of the 3600 seconds just set, more than 3000 must be left, which holds only if the keys
    // restarted the timer. The wide margin keeps a slow machine from failing the test.
    QVERIFY(debounce->remainingTime() > 3000 * 1000);
    QVERIFY(!window->livecheck->isChecking());
    // The stale words went with the edit.
    QCOMPARE(window->checklabel->text(), QString());
    debounce->start(0);
    // With ":5" added the text is 3->q:5, and the q now stands where a sensor belongs, so the
    // message differs from the first one.
    QTRY_COMPARE(window->checklabel->text(), QStringLiteral("Line 1: sensor must be valid"));
    QCOMPARE(editor->errorBlock(), 0);
    // An empty text is no error while writing.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    // Emptying the text clears the label anyway, so again the signal is needed to know that a
    // check has run.
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    debounce->start(0);
    QTRY_COMPARE(checked.count(), 1);
    QCOMPARE(window->checklabel->text(), QString());
    QCOMPARE(editor->errorBlock(), -1);
}

// A check still running when the text changes never shows: its outcome is
// dropped, and only the check of the text as it is now is handed out.
void ErrorMarksTest::liveCheckOfAnOlderTextIsDropped()
{
    DialogScript script;
    QTimer *debounce = nullptr;
    MainWindow::Seams seams;
    seams.liveCheckTimer = testFiredTimer(debounce);
    auto window = makeWindow(script, seams);
    CodeEditor *editor = codeEditor(*window);
    QTest::keyClicks(editor, QStringLiteral("3->q"));
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    // The copy is taken here and the check runs on its worker; its outcome
    // can only be handed out once the event loop turns, after the edit.
    window->livecheck->checkNow();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, QStringLiteral("t1:5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("4<-t1:3@Paly"));
    QTRY_VERIFY(!window->livecheck->isChecking());
    // The worker is done by now; this wait gives an outcome still in the event queue the time to
    // arrive, so the count of 0 is no accident of timing.
    QTest::qWait(50);
    QCOMPARE(checked.count(), 0);
    QCOMPARE(window->checklabel->text(), QString());
    QCOMPARE(editor->errorBlock(), -1);

    debounce->start(0);
    QTRY_COMPARE(checked.count(), 1);
    const auto outcome = checked.at(0).at(0).value<LiveCheck::Outcome>();
    QCOMPARE(outcome.line, 2);
    QCOMPARE(window->checklabel->text(), QStringLiteral("Line 2: action must be valid"));
    QCOMPARE(editor->errorBlock(), 1);
}

// Supplies main() and runs the private slots. The class is declared in a source file, so moc's
// output has to be included after it.
QTEST_MAIN(ErrorMarksTest)
#include "tst_errormarks.moc"
