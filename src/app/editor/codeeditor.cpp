#include "codeeditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

// The gutter only paints; the editor decides what it shows.
class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor *editor) : QWidget(editor), editor(editor) {}

    QSize sizeHint() const override { return QSize(editor->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent *event) override { editor->paintLineNumbers(event); }

private:
    CodeEditor *editor;
};

namespace {

// The tint of a marked line and the colour of its gutter mark: a red that
// is drawn over the base colour, so it reads on light and dark palettes alike.
QColor markColor(int alpha)
{
    QColor red(220, 40, 40);
    red.setAlpha(alpha);
    return red;
}

struct Stretches {
    bool longUnbroken = false;  // LongestUnbrokenStretch characters without a blank
    bool longLine = false;      // a line of LongLine characters
};

// The text as the editor splits it into lines: at LF and at the separators
// it turns into line breaks when the text is set.
bool isEditorLineBreak(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

Stretches stretchesOf(const QString &text)
{
    Stretches found;
    int stretch = 0;
    int line = 0;
    for (const QChar c : text) {
        // Plain ASCII letters and signs first: the bulk of any text.
        const char16_t u = c.unicode();
        if ((u > 0x20 && u < 0x7f) || !c.isSpace()) {
            found.longUnbroken |= ++stretch >= CodeEditor::LongestUnbrokenStretch;
            found.longLine |= ++line >= CodeEditor::LongLine;
        } else {
            stretch = 0;
            line = isEditorLineBreak(u) ? 0 : line + 1;
            found.longLine |= line >= CodeEditor::LongLine;
        }
        if (found.longUnbroken && found.longLine)
            break;
    }
    return found;
}

} // namespace

void CodeEditor::announceLongLineWork()
{
    if (longLineSeen)
        emit longLineWork();
}

void CodeEditor::keyPressEvent(QKeyEvent *event)
{
    // Keys that change the text; moving about lays nothing out again.
    const bool edits = !event->text().isEmpty() || event->matches(QKeySequence::Undo)
                       || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Cut)
                       || event->matches(QKeySequence::Paste);
    if (edits)
        announceLongLineWork();
    QPlainTextEdit::keyPressEvent(event);
}

void CodeEditor::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        announceLongLineWork();
    QPlainTextEdit::inputMethodEvent(event);
}

void CodeEditor::dropEvent(QDropEvent *event)
{
    announceLongLineWork();
    QPlainTextEdit::dropEvent(event);
}

void CodeEditor::setDocumentText(const QString &text)
{
    const Stretches found = stretchesOf(text);
    longLineSeen = found.longLine;
    const QTextOption::WrapMode mode = found.longUnbroken
                                           ? QTextOption::WrapAnywhere
                                           : QTextOption::WrapAtWordBoundaryOrAnywhere;
    // Set on the empty document, so that the text is laid out once.
    if (mode != wordWrapMode()) {
        clear();
        setWordWrapMode(mode);
    }
    setPlainText(text);
}

void CodeEditor::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText()) {
        const Stretches found = stretchesOf(source->text());
        if (found.longUnbroken && !wrapsAnywhere())
            setWordWrapMode(QTextOption::WrapAnywhere);
        if (found.longLine && !longLineSeen) {
            longLineSeen = true;
            announceLongLineWork();
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

CodeEditor::CodeEditor(QWidget *parent) : QPlainTextEdit(parent), gutter(new LineNumberArea(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateLineNumberAreaWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Only the number that loses and the one that gains the emphasis change.
        const int current = textCursor().blockNumber();
        if (current != lastCurrentBlock) {
            lastCurrentBlock = current;
            gutter->update();
        }
    });
    connect(document(), &QTextDocument::contentsChange, this, &CodeEditor::textEdited);
    updateLineNumberAreaWidth();
}

QWidget *CodeEditor::lineNumberArea() const
{
    return gutter;
}

int CodeEditor::lineNumberAreaWidth() const
{
    int digits = 1;
    for (int max = qMax(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    // Room for the error mark at the left, the digits, and a small gap.
    const QFontMetrics metrics(font());
    const int mark = metrics.height() / 2 + 4;
    return mark + metrics.horizontalAdvance(QLatin1Char('9')) * digits + 6;
}

void CodeEditor::updateLineNumberAreaWidth()
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEditor::updateLineNumberArea(const QRect &rect, int dy)
{
    if (dy)
        gutter->scroll(0, dy);
    else
        gutter->update(0, rect.y(), gutter->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth();
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    gutter->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

void CodeEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // Zooming sets a new font: the gutter follows it in width and in height.
    if (event->type() == QEvent::FontChange) {
        updateLineNumberAreaWidth();
        const QRect contents = contentsRect();
        gutter->setGeometry(QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
        gutter->update();
    } else if (event->type() == QEvent::PaletteChange) {
        showErrorSelection();
        gutter->update();
        emit paletteChanged();
    }
}

void CodeEditor::paintLineNumbers(QPaintEvent *event)
{
    QPainter painter(gutter);
    const QPalette pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::Window));
    painter.setFont(font());

    const QFontMetrics metrics(font());
    const int markSize = metrics.height() / 2;
    const int current = textCursor().blockNumber();
    QColor dim = pal.color(QPalette::Text);
    dim.setAlpha(130);

    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int textWidth = gutter->width() - 3;
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            if (number == markedBlock) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(markColor(255));
                painter.drawEllipse(QRect(3, top + (metrics.height() - markSize) / 2, markSize, markSize));
            }
            QFont numberFont = font();
            numberFont.setBold(number == current);
            painter.setFont(numberFont);
            painter.setPen(number == current ? pal.color(QPalette::Text) : dim);
            painter.drawText(0, top, textWidth, metrics.height(), Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}

void CodeEditor::setErrorMark(int position)
{
    const QTextBlock block = position >= 0 ? document()->findBlock(position) : QTextBlock();
    const int number = block.isValid() ? block.blockNumber() : -1;
    markedRevision = document()->revision();
    if (number == markedBlock)
        return;
    markedBlock = number;
    showErrorSelection();
    gutter->update();
    emit errorMarkChanged(markedBlock);
}

void CodeEditor::showErrorSelection()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QTextBlock block = document()->findBlockByNumber(markedBlock);
    if (markedBlock >= 0 && block.isValid()) {
        QTextEdit::ExtraSelection tint;
        tint.format.setBackground(markColor(70));
        tint.format.setProperty(QTextFormat::FullWidthSelection, true);
        tint.cursor = QTextCursor(block);
        selections.append(tint);
    }
    setExtraSelections(selections);
}

void CodeEditor::jumpToError(int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(qBound(0, position, document()->characterCount() - 1));
    setTextCursor(cursor);
    centerCursor();
    setErrorMark(cursor.position());
}

void CodeEditor::textEdited(int position, int removed, int added)
{
    // A line grown long by typing counts from its next edit on.
    if (!longLineSeen && document()->findBlock(position).length() >= LongLine)
        longLineSeen = true;
    if (markedBlock < 0)
        return;
    // Re-applied formats (highlighting) also come through here; only a real
    // edit of the text moves the document's revision on.
    if (document()->revision() == markedRevision && removed == added)
        return;
    clearErrorMark();
}
