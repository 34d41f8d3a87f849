#include "codeeditor.h"

#include "completer.h"
#include "problemsmodel.h"

#include "access/contrast.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

// The gutter only paints; the editor decides what it shows.
class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor *editor) : QWidget(editor), editor(editor) {}

    QSize sizeHint() const override { return QSize(editor->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent *event) override { editor->paintLineNumbers(event); }
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QWidget::event(event);
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = editor->gutterTip(help->pos().y());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }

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

QColor warningColor()
{
    return QColor(215, 150, 0);
}

bool before(const CodeEditor::ProblemMark &mark, int block, int column)
{
    return mark.block < block || (mark.block == block && mark.column < column);
}

struct Stretches {
    bool longUnbroken = false; // LongestUnbrokenStretch characters without a blank
    bool longLine = false;     // a line of LongLine characters
    int lines = 1;             // the editor's lines (blocks)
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
            // A carriage return followed by a line feed ends one line only,
            // which counts it once too often: the count is for the gutter's
            // width, where that makes no difference that matters.
            if (isEditorLineBreak(u) && u != 0x2028) {
                line = 0;
                ++found.lines;
            } else {
                line = isEditorLineBreak(u) ? 0 : line + 1;
            }
            found.longLine |= line >= CodeEditor::LongLine;
        }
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
    const QScopedValueRollback<bool> own(handlingInput, true);
    if (completion && completion->keyPress(event))
        return;
    // Keys that change the text; moving about lays nothing out again.
    const bool edits = !event->text().isEmpty() || event->matches(QKeySequence::Undo)
                       || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Cut)
                       || event->matches(QKeySequence::Paste);
    if (edits)
        announceLongLineWork();
    QPlainTextEdit::keyPressEvent(event);
    if (completion)
        completion->keyHandled(event);
}

void CodeEditor::inputMethodEvent(QInputMethodEvent *event)
{
    const QScopedValueRollback<bool> own(handlingInput, true);
    if (!event->commitString().isEmpty())
        announceLongLineWork();
    QPlainTextEdit::inputMethodEvent(event);
    if (completion)
        completion->inputHandled(event->commitString());
}

void CodeEditor::dropEvent(QDropEvent *event)
{
    announceLongLineWork();
    QPlainTextEdit::dropEvent(event);
}

void CodeEditor::setDocumentText(const QString &text)
{
    dropLoading();
    const Stretches found = stretchesOf(text);
    longLineSeen = found.longLine;
    replaceText(text, found.longUnbroken, found.lines);
}

void CodeEditor::replaceText(const QString &text, bool longUnbroken, int lines)
{
    const QTextOption::WrapMode mode = longUnbroken ? QTextOption::WrapAnywhere
                                                    : QTextOption::WrapAtWordBoundaryOrAnywhere;
    // Any change of the text's width (the scroll bar appearing, the gutter
    // widening for more digits) lays out every line the document holds
    // then, and keeps a layout for each: for a million lines, hundreds of
    // megabytes and seconds. So the width is settled on the empty document,
    // before the text comes: the wrapping, the gutter for all its lines and,
    // for a text that no window shows whole, the scroll bar.
    const bool many = lines >= ManyLines;
    const Qt::ScrollBarPolicy bar = many ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    const int oldDigits = lineNumberAreaWidth();
    expectedBlocks = lines;
    if (mode != wordWrapMode() || bar != verticalScrollBarPolicy()
        || lineNumberAreaWidth() != oldDigits) {
        if (document()->characterCount() > 1)
            clear();
        setWordWrapMode(mode);
        setVerticalScrollBarPolicy(bar);
        updateLineNumberAreaWidth();
    }
    {
        // The old text goes first, and for that moment the document holds
        // one line: the scroll bar must not go then and come back with the
        // new text, a change of width that lays out every line again.
        const QScopedValueRollback<bool> whole(replacing, true);
        setPlainText(text);
    }
    if (!loading)
        expectedBlocks = 0;
}

namespace {

// Where a piece of `text` that begins at `from` and holds about `size`
// characters ends: after the last line break within it, so that a line
// appears whole, or at `size` when it holds none (never inside a pair of
// surrogates).
int pieceEnd(const QString &text, int from, int size)
{
    const int end = std::min(text.size(), from + size);
    if (end == text.size())
        return end;
    const int lastBreak = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (lastBreak >= from)
        return lastBreak + 1;
    return text.at(end - 1).isHighSurrogate() ? end - 1 : end;
}

} // namespace

void CodeEditor::loadDocumentText(QString text)
{
    dropLoading();
    const Stretches found = stretchesOf(text);
    longLineSeen = found.longLine;
    const int first = pieceEnd(text, 0, LoadSliceCharacters);
    if (first >= text.size()) {
        replaceText(text, found.longUnbroken, found.lines);
        emit loadFinished();
        return;
    }
    // Loading from here on, so that everyone who looks at the size while
    // the first piece goes in (the highlighter) sees the whole.
    pending = std::move(text);
    loading = true;
    editedWhileLoading = false;
    flagsBeforeLoading = textInteractionFlags();
    {
        const QScopedValueRollback<bool> own(appending, true);
        replaceText(pending.left(first), found.longUnbroken, found.lines);
    }
    loadedTo = first;
    // Appending is not the user's work: nothing to undo (Undo would take
    // the file's text out again), and the keyboard only moves and selects.
    document()->setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    loadTimer->start();
    emit loadProgress(loadedTo, pending.size());
}

int CodeEditor::expectedCharacters() const
{
    return loading ? pending.size() + 1 : document()->characterCount();
}

void CodeEditor::appendSlices(qint64 budgetMs)
{
    if (!loading)
        return;
    QElapsedTimer clock;
    clock.start();
    {
        const QScopedValueRollback<bool> own(appending, true);
        QTextCursor end(document());
        while (loadedTo < pending.size() && (budgetMs < 0 || clock.elapsed() < budgetMs)) {
            const int to = pieceEnd(pending, loadedTo, LoadSliceCharacters);
            end.movePosition(QTextCursor::End);
            end.insertText(pending.mid(loadedTo, to - loadedTo));
            loadedTo = to;
        }
        // Still the file's text, so nothing unsaved to keep.
        if (!editedWhileLoading)
            document()->setModified(false);
    }
    if (loadedTo < pending.size()) {
        emit loadProgress(loadedTo, pending.size());
        loadTimer->start();
        return;
    }
    endLoading();
    emit loadFinished();
}

void CodeEditor::finishLoading()
{
    appendSlices(-1);
}

void CodeEditor::endLoading()
{
    loadTimer->stop();
    pending = QString();
    loadedTo = 0;
    loading = false;
    expectedBlocks = 0;
    document()->setUndoRedoEnabled(true);
    setTextInteractionFlags(flagsBeforeLoading);
    if (editedWhileLoading)
        document()->setModified(true);
}

void CodeEditor::dropLoading()
{
    if (!loading)
        return;
    endLoading();
    emit loadDropped();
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

CodeEditor::CodeEditor(QWidget *parent)
    : QPlainTextEdit(parent),
      marks(std::make_shared<const std::vector<ProblemMark>>()),
      gutter(new LineNumberArea(this)),
      loadTimer(new QTimer(this))
{
    // The next slice of a text being loaded, once the window's other events
    // and timers had their turn.
    loadTimer->setSingleShot(true);
    loadTimer->setInterval(0);
    connect(loadTimer, &QTimer::timeout, this, [this] { appendSlices(LoadSliceMs); });
    gutter->setObjectName(QStringLiteral("linenumbers"));
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { updateLineNumberAreaWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Only the number that loses and the one that gains the emphasis change.
        const int current = textCursor().blockNumber();
        if (current != lastCurrentBlock) {
            lastCurrentBlock = current;
            gutter->update();
        }
        closeCompletionFromOutside();
    });
    connect(document(), &QTextDocument::contentsChange, this, &CodeEditor::textEdited);
    updateLineNumberAreaWidth();
}

QWidget *CodeEditor::lineNumberArea() const
{
    return gutter;
}

QString CodeEditor::gutterSummary() const
{
    const int first = firstVisibleBlock().blockNumber();
    const int last = std::max(first, lastVisibleBlock().blockNumber());
    QStringList errors;
    QStringList warnings;
    for (int number = first; number <= last; ++number) {
        bool error = number == markedBlock;
        bool warning = false;
        for (const ProblemMark *mark : marksOn(number)) {
            error |= !mark->warning;
            warning |= mark->warning;
        }
        if (error)
            errors << QString::number(number + 1);
        else if (warning)
            warnings << QString::number(number + 1);
    }
    QString summary =
        QStringLiteral("Lines %1 to %2 of %3").arg(first + 1).arg(last + 1).arg(blockCount());
    const auto listed = [](const QString &what, const QStringList &lines) {
        return QStringLiteral("; %1 on line%2 %3")
            .arg(what, lines.size() > 1 ? QStringLiteral("s") : QString(),
                 lines.join(QStringLiteral(", ")));
    };
    if (!errors.isEmpty())
        summary += listed(errors.size() > 1 ? QStringLiteral("errors") : QStringLiteral("an error"),
                          errors);
    if (!warnings.isEmpty())
        summary += listed(warnings.size() > 1 ? QStringLiteral("warnings")
                                              : QStringLiteral("a warning"),
                          warnings);
    return summary;
}

int CodeEditor::lineNumberAreaWidth() const
{
    int digits = 1;
    for (int max = qMax(1, qMax(blockCount(), expectedBlocks)); max >= 10; max /= 10)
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
    if (dy) {
        gutter->scroll(0, dy);
        showVisibleUnderlines();
    } else {
        gutter->update(0, rect.y(), gutter->width(), rect.height());
    }
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth();
}

void CodeEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    showVisibleUnderlines();
    const QRect contents = contentsRect();
    gutter->setGeometry(
        QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

void CodeEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // Zooming sets a new font: the gutter follows it in width and in height.
    if (event->type() == QEvent::FontChange) {
        updateLineNumberAreaWidth();
        const QRect contents = contentsRect();
        gutter->setGeometry(
            QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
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
    // Dimmed, yet still readable as text on the gutter's ground.
    QColor dim = pal.color(QPalette::Text);
    dim.setAlpha(130);
    dim = kvc::readableOn(dim, pal.color(QPalette::Window), pal.color(QPalette::Text));

    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int textWidth = gutter->width() - 3;
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            bool error = number == markedBlock;
            bool warning = false;
            for (const ProblemMark *mark : marksOn(number)) {
                error |= !mark->warning;
                warning |= mark->warning;
            }
            if (error || warning) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(error ? markColor(255) : warningColor());
                painter.drawEllipse(
                    QRect(3, top + (metrics.height() - markSize) / 2, markSize, markSize));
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
    // Only the lines in view get their underlines: a text of many thousand
    // problems would otherwise be painted through all of them at every turn.
    underlinedFrom = underlinedTo = -1;
    if (!marks->empty()) {
        const QTextBlock first = firstVisibleBlock();
        const QTextBlock last = lastVisibleBlock();
        underlinedFrom = std::max(0, first.blockNumber() - 20);
        underlinedTo = (last.isValid() ? last.blockNumber() : first.blockNumber()) + 20;
        auto it = std::lower_bound(marks->begin(), marks->end(), underlinedFrom,
                                   [](const ProblemMark &mark, int b) { return mark.block < b; });
        for (; it != marks->end() && it->block <= underlinedTo; ++it) {
            const QTextBlock line = document()->findBlockByNumber(it->block);
            if (!line.isValid())
                break;
            const int lineLength = line.length() - 1;
            int from = it->length > 0 ? std::min(it->column, lineLength) : 0;
            int to = it->length > 0 ? std::min(it->column + it->length, lineLength) : lineLength;
            // A piece that is nothing (an empty sensor list) gets the place
            // where it is missing, one character wide.
            if (to <= from) {
                if (lineLength == 0)
                    continue;
                from = std::min(from, lineLength - 1);
                to = from + 1;
            }
            QTextEdit::ExtraSelection underline;
            underline.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            underline.format.setUnderlineColor(it->warning ? warningColor() : markColor(255));
            underline.cursor = QTextCursor(line);
            underline.cursor.setPosition(line.position() + from);
            underline.cursor.setPosition(line.position() + to, QTextCursor::KeepAnchor);
            selections.append(underline);
        }
    }
    setExtraSelections(selections);
}

QTextBlock CodeEditor::lastVisibleBlock() const
{
    // Down from the first line in view rather than asking which position the
    // bottom of the view shows: in the middle of an Undo the layout still
    // holds the old text, and that question points past the end of the new.
    QTextBlock block = firstVisibleBlock();
    QTextBlock last = block;
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const int bottom = viewport()->height();
    while (block.isValid() && top < bottom) {
        last = block;
        top += blockBoundingRect(block).height();
        block = block.next();
    }
    return last;
}

void CodeEditor::showVisibleUnderlines()
{
    if (marks->empty())
        return;
    const int first = firstVisibleBlock().blockNumber();
    const int last = lastVisibleBlock().blockNumber();
    if (first >= underlinedFrom && last <= underlinedTo)
        return;
    showErrorSelection();
}

void CodeEditor::setProblemMarks(std::shared_ptr<const std::vector<ProblemMark>> problemMarks,
                                 std::shared_ptr<const std::vector<kvc::Problem>> problems)
{
    if (!problemMarks)
        problemMarks = std::make_shared<const std::vector<ProblemMark>>();
    if (!std::is_sorted(problemMarks->begin(), problemMarks->end(), markBefore)) {
        auto sorted = std::make_shared<std::vector<ProblemMark>>(*problemMarks);
        std::stable_sort(sorted->begin(), sorted->end(), markBefore);
        problemMarks = std::move(sorted);
    }
    // The old ones go after the new ones are in: whoever shares them (the
    // live check) may want to be the one who lets them go.
    std::swap(marks, problemMarks);
    std::swap(markedProblems, problems);
    marksBlockCount = blockCount();
    showErrorSelection();
    gutter->update();
}

void CodeEditor::setProblemMarks(std::vector<ProblemMark> problemMarks,
                                 std::vector<kvc::Problem> problems)
{
    setProblemMarks(std::make_shared<const std::vector<ProblemMark>>(std::move(problemMarks)),
                    std::make_shared<const std::vector<kvc::Problem>>(std::move(problems)));
}

QString CodeEditor::markTip(const ProblemMark &mark) const
{
    if (!markedProblems || mark.problem < 0 || std::size_t(mark.problem) >= markedProblems->size())
        return QString();
    return problemTip((*markedProblems)[std::size_t(mark.problem)]);
}

QString CodeEditor::markSuggestion(const ProblemMark &mark) const
{
    if (!markedProblems || mark.problem < 0 || std::size_t(mark.problem) >= markedProblems->size())
        return QString();
    return (*markedProblems)[std::size_t(mark.problem)].suggestion;
}

bool CodeEditor::markBefore(const ProblemMark &a, const ProblemMark &b)
{
    return before(a, b.block, b.column);
}

const CodeEditor::ProblemMark *CodeEditor::nextMark(int block, int column) const
{
    if (marks->empty())
        return nullptr;
    auto it = std::find_if(marks->begin(), marks->end(), [block, column](const ProblemMark &mark) {
        return !before(mark, block, column + 1);
    });
    return it == marks->end() ? &marks->front() : &*it;
}

const CodeEditor::ProblemMark *CodeEditor::previousMark(int block, int column) const
{
    if (marks->empty())
        return nullptr;
    auto it = std::find_if(marks->rbegin(), marks->rend(),
                           [block, column](const ProblemMark &mark) {
                               return before(mark, block, column);
                           });
    return it == marks->rend() ? &marks->back() : &*it;
}

std::vector<const CodeEditor::ProblemMark *> CodeEditor::marksOn(int block) const
{
    std::vector<const ProblemMark *> found;
    auto it = std::lower_bound(marks->begin(), marks->end(), block,
                               [](const ProblemMark &mark, int b) { return mark.block < b; });
    for (; it != marks->end() && it->block == block; ++it)
        found.push_back(&*it);
    return found;
}

void CodeEditor::setLineExplainer(std::function<QString(const QString &)> explainer)
{
    explainLine = std::move(explainer);
}

void CodeEditor::followBlockCount(int position)
{
    const int count = blockCount();
    const int delta = count - marksBlockCount;
    marksBlockCount = count;
    if (delta == 0 || marks->empty())
        return;
    // Lines added or removed at the edit: the marks below move with their
    // lines, and the marks of removed lines go with them. An edit that
    // begins at the start of a line moves or removes that line too; one
    // inside a line keeps the line where it is.
    const QTextBlock block = document()->findBlock(position);
    const int first = block.blockNumber() + (position == block.position() ? 0 : 1);
    auto kept = std::make_shared<std::vector<ProblemMark>>();
    kept->reserve(marks->size());
    for (ProblemMark mark : *marks) {
        if (mark.block >= first) {
            if (delta < 0 && mark.block < first - delta)
                continue;
            mark.block += delta;
        }
        kept->push_back(mark);
    }
    marks = std::move(kept);
    underlinedFrom = underlinedTo = -1;
    gutter->update();
}

QString CodeEditor::gutterTip(int y) const
{
    const QTextBlock block = cursorForPosition(QPoint(0, y)).block();
    QStringList tips;
    for (const ProblemMark *mark : marksOn(block.blockNumber()))
        tips << markTip(*mark);
    return tips.join(QLatin1Char('\n'));
}

QString CodeEditor::textTip(const QPoint &at) const
{
    const QTextCursor cursor = cursorForPosition(at);
    const QTextBlock block = cursor.block();
    const int column = cursor.positionInBlock();
    // Over the piece itself, or anywhere on a line whose mark has no piece.
    QStringList tips;
    const std::vector<const ProblemMark *> onLine = marksOn(block.blockNumber());
    for (const ProblemMark *mark : onLine) {
        if (mark->length == 0 || (column >= mark->column && column <= mark->column + mark->length))
            tips << markTip(*mark);
    }
    // A line that works, warnings or not, also says what it does.
    bool faulty = false;
    for (const ProblemMark *mark : onLine)
        faulty |= !mark->warning;
    if (!faulty && explainLine)
        tips << explainLine(block.text());
    tips.removeAll(QString());
    return tips.join(QLatin1Char('\n'));
}

bool CodeEditor::event(QEvent *event)
{
    // While the completion list is open, Escape, Return and Tab are its
    // keys, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && completion && completion->isOpen()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter
            || key == Qt::Key_Tab) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

bool CodeEditor::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = textTip(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void CodeEditor::jumpToError(int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(qBound(0, position, document()->characterCount() - 1));
    setTextCursor(cursor);
    centerCursor();
    setErrorMark(cursor.position());
}

void CodeEditor::closeCompletionFromOutside()
{
    if (completion && !handlingInput && completion->isOpen())
        completion->close();
}

void CodeEditor::textEdited(int position, int removed, int added)
{
    // A change of formats alone (as much out as in, the revision unmoved)
    // leaves the list where it is.
    if (loading && !appending) {
        // Edited from elsewhere (the pane takes no keys meanwhile): the rest
        // of the text goes in before anything can keep or save the edit.
        editedWhileLoading = true;
        QMetaObject::invokeMethod(this, &CodeEditor::finishLoading, Qt::QueuedConnection);
    }
    const int revision = document()->revision();
    if (revision != seenRevision || removed != added) {
        seenRevision = revision;
        closeCompletionFromOutside();
    }
    followBlockCount(position);
    // Few lines again: the scroll bar shows only when it is needed.
    if (!loading && !replacing && blockCount() < ManyLines / 2
        && verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
