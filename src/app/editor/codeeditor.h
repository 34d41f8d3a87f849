#pragma once

#include "problems.h"

#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <vector>

class Completer;
class QTimer;
class LineNumberArea;

// The editor pane: a plain-text editor with line numbers in a gutter at its
// left and, at most, one marked line, the one an error was found in. The
// mark stays until the text changes or someone clears it.
class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeEditor(QWidget *parent = nullptr);

    // Width the gutter needs for the current number of lines and font.
    int lineNumberAreaWidth() const;
    // The gutter, for tests and screenshots.
    QWidget *lineNumberArea() const;
    // What the gutter shows, in words, for those who cannot see it: the
    // lines in view and the marked ones among them.
    QString gutterSummary() const;

    // Marks the line (block) holding document position `position`; -1 clears.
    void setErrorMark(int position);
    void clearErrorMark() { setErrorMark(-1); }
    // The marked block's number counted from 0, or -1 when nothing is marked.
    int errorBlock() const { return markedBlock; }

    // Moves the cursor to `position`, scrolls its line to the middle of the
    // view and marks the line.
    void jumpToError(int position);

    // The problems of the last live check: a dot in the gutter (red for an
    // error, amber for a warning) and a wavy underline under the offending
    // piece, or under the whole line when no piece is known. Marks follow
    // lines that are added or removed above them until the next check.
    struct ProblemMark {
        int block = 0;  // the line, counted from 0
        int column = 0; // where the piece begins in it
        int length = 0; // 0: the whole line
        bool warning = false;
        // The problem it marks, in the list handed in with the marks. Its
        // tooltip and suggested name are made from that problem when asked
        // for: a text of hundreds of thousands of problems keeps no string
        // per mark.
        int problem = -1;
    };
    // Marks for the text as it is now, made elsewhere (the live check makes
    // them on its worker thread: finding tens of thousands of lines here
    // would hold the window), with the problems they point into; sorted
    // here unless they come in line order. Both are shared with whoever
    // made them, not copied; the marks are copied only when an edit moves
    // them.
    void setProblemMarks(std::shared_ptr<const std::vector<ProblemMark>> marks,
                         std::shared_ptr<const std::vector<kvc::Problem>> problems);
    void setProblemMarks(std::vector<ProblemMark> marks, std::vector<kvc::Problem> problems);
    // Whether `a` comes before `b` in the text (line, then column).
    static bool markBefore(const ProblemMark &a, const ProblemMark &b);
    const std::vector<ProblemMark> &problemMarks() const { return *marks; }
    // What a mark's problem says over it ("Line 4: action must be valid",
    // and the suggested name on a second line), and the name an unknown one
    // was likely meant to be; empty for a mark without its problem.
    QString markTip(const ProblemMark &mark) const;
    QString markSuggestion(const ProblemMark &mark) const;
    // The first mark on `block` at or after `column`, the first on a later
    // line, or on the first marked line again; nullptr without marks. And
    // the same backwards.
    const ProblemMark *nextMark(int block, int column) const;
    const ProblemMark *previousMark(int block, int column) const;
    // The marks of one line.
    std::vector<const ProblemMark *> marksOn(int block) const;
    // What a tooltip over a line that holds no mark says (what the line
    // does); empty for nothing.
    void setLineExplainer(std::function<QString(const QString &line)> explainer);

    // The completion list, which sees every key first; owned by the editor.
    // It follows the editor's own keys and input method; any other change of
    // the text or move of the cursor (a menu's insertion, Undo from the Edit
    // menu, Find, Go to Line, a jump to a problem, a new text) closes it, so
    // that it never offers names for a place the cursor has left.
    void setCompleter(Completer *completer) { completion = completer; }
    Completer *completer() const { return completion; }

    // Replaces the whole text, as setPlainText does, and chooses how lines
    // wrap for it (see wrapsAnywhere). A text still being loaded is dropped.
    void setDocumentText(const QString &text);

    // Replaces the whole text as setDocumentText does, but a large one a
    // piece at a time: its first screens at once, the rest appended from
    // the event loop in slices of a few milliseconds, so that the window is
    // drawn and answers while it loads. Meanwhile the pane takes no keys
    // that edit (it still scrolls, moves and selects), appending is no
    // edit (nothing to undo, the document stays unmodified), and an edit
    // from elsewhere (a menu) has the rest appended at once, so that the
    // text never lacks the rest once it has been changed.
    void loadDocumentText(QString text);
    bool isLoading() const { return loading; }
    // The characters the document holds, or will hold once loaded.
    int expectedCharacters() const;
    // Appends the rest at once (before a save or a print).
    void finishLoading();
    // Characters appended in one slice at most, and how long a turn of
    // slices may hold the event loop.
    static constexpr int LoadSliceCharacters = 64 * 1024;
    static constexpr int LoadSliceMs = 12;
    // A text of this many lines fills more than any screen: its scroll bar
    // is shown from the start (see replaceText).
    static constexpr int ManyLines = 5000;
    // Whether lines wrap anywhere rather than at word boundaries. A wrapped
    // line is laid out again for each screen line it fills while it has no
    // place to break at a word, so a long stretch without one (a line of
    // a few megabytes takes minutes) is only bearable when any character
    // may end a screen line. Wrapping anywhere is chosen for a text that
    // holds such a stretch, and kept until the next whole text.
    bool wrapsAnywhere() const { return wordWrapMode() == QTextOption::WrapAnywhere; }
    // A stretch of this many characters without a blank wraps anywhere.
    static constexpr int LongestUnbrokenStretch = 10000;

    // Whether the text holds, or held since it was last replaced whole, a
    // line of LongLine characters or more. Such a line is laid out again
    // whole after each edit of it, or change of wrapping or font, which
    // holds the window a noticeable time (about a second a million
    // characters).
    bool holdsLongLine() const { return longLineSeen; }
    static constexpr int LongLine = 250000;
    // Says, through longLineWork, that an edit or a change of layout is
    // about to hold the window, when the text holds a long line. Edits by
    // keyboard, input method and drop say it themselves.
    void announceLongLineWork();

signals:
    void errorMarkChanged(int block);
    // The palette changed, light to dark or back: colours follow.
    void paletteChanged();
    // Laying out a long line is about to hold the window until the event
    // loop turns again.
    void longLineWork();
    // A text given to loadDocumentText: so many of its characters are in.
    void loadProgress(qint64 loaded, qint64 total);
    // ... and now the whole of it.
    void loadFinished();
    // ... or it was replaced by another text before it was all in.
    void loadDropped();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class LineNumberArea;
    void paintLineNumbers(QPaintEvent *event);
    void updateLineNumberAreaWidth();
    void updateLineNumberArea(const QRect &rect, int dy);
    void textEdited(int position, int removed, int added);
    void closeCompletionFromOutside();
    void showErrorSelection();
    void followBlockCount(int position);
    void showVisibleUnderlines();
    QTextBlock lastVisibleBlock() const;
    void replaceText(const QString &text, bool longUnbroken, int lines);
    void appendSlices(qint64 budgetMs);
    void endLoading();
    void dropLoading();
    QString gutterTip(int y) const;
    QString textTip(const QPoint &at) const;

    std::shared_ptr<const std::vector<ProblemMark>> marks;
    std::shared_ptr<const std::vector<kvc::Problem>> markedProblems;
    int marksBlockCount = 0;
    // The lines whose underlines are shown, to know when scrolling needs new ones.
    int underlinedFrom = -1;
    int underlinedTo = -1;
    std::function<QString(const QString &)> explainLine;
    Completer *completion = nullptr;

    LineNumberArea *gutter = nullptr;
    int markedBlock = -1;
    // The document's revision when the mark was set: formatting (the
    // highlighter's work) leaves it alone, every edit of the text raises it.
    int markedRevision = 0;
    int lastCurrentBlock = -1;
    // The document's revision at its last change, to tell edits from
    // formatting.
    int seenRevision = 0;
    // Inside the editor's own handling of a key or of an input method.
    bool handlingInput = false;
    bool longLineSeen = false;

    // A text being loaded: all of it, and how much is in the document.
    QString pending;
    int loadedTo = 0;
    QTimer *loadTimer = nullptr;
    bool loading = false;
    bool appending = false;
    // Inside replaceText's setPlainText.
    bool replacing = false;
    bool editedWhileLoading = false;
    // The lines of a text being put in, for the gutter's width.
    int expectedBlocks = 0;
    Qt::TextInteractionFlags flagsBeforeLoading;
};
