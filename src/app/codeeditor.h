#pragma once

#include <QPlainTextEdit>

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

    // Marks the line (block) holding document position `position`; -1 clears.
    void setErrorMark(int position);
    void clearErrorMark() { setErrorMark(-1); }
    // The marked block's number counted from 0, or -1 when nothing is marked.
    int errorBlock() const { return markedBlock; }

    // Moves the cursor to `position`, scrolls its line to the middle of the
    // view and marks the line.
    void jumpToError(int position);

signals:
    void errorMarkChanged(int block);
    // The palette changed, light to dark or back: colours follow.
    void paletteChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class LineNumberArea;
    void paintLineNumbers(QPaintEvent *event);
    void updateLineNumberAreaWidth();
    void updateLineNumberArea(const QRect &rect, int dy);
    void textEdited(int position, int removed, int added);
    void showErrorSelection();

    LineNumberArea *gutter = nullptr;
    int markedBlock = -1;
    // The document's revision when the mark was set: formatting (the
    // highlighter's work) leaves it alone, every edit of the text raises it.
    int markedRevision = 0;
    int lastCurrentBlock = -1;
};
