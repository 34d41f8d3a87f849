#include "consolefeed.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

ConsoleFeed::ConsoleFeed(QPlainTextEdit *console)
    : QObject(console), console(console), frame(new QTimer(this))
{
    frame->setInterval(FrameMs);
    connect(frame, &QTimer::timeout, this, [this] {
        insertFor(InsertMsPerFrame);
        arriving = false;
        if (pending.empty() && !scrollWanted)
            frame->stop();
    });
    console->installEventFilter(this);
    console->viewport()->installEventFilter(this);
}

void ConsoleFeed::write(const QString &text)
{
    flush();
    console->insertPlainText(text);
    follow(text);
}

void ConsoleFeed::scroll()
{
    flush();
    scrollToEnd();
}

void ConsoleFeed::gather(const QString &text)
{
    if (text.isEmpty())
        return;
    pending.push_back(text);
    pendingCharacters += text.size();
    arriving = true;
    ended = false;
    if (!frame->isActive())
        frame->start();
}

void ConsoleFeed::gatherScroll()
{
    scrollWanted = true;
    settle = 1;
    if (!frame->isActive())
        frame->start();
}

void ConsoleFeed::flush()
{
    if (!pending.empty() || scrollWanted)
        insertFor(-1);
}

void ConsoleFeed::discard()
{
    pending.clear();
    taken = 0;
    pendingCharacters = 0;
    lastLineLength = 0;
    shortLinesAtEnd = 0;
}

void ConsoleFeed::finishGathering()
{
    ended = true;
    if (pendingCharacters - taken <= RestAtOnceCharacters)
        flush();
}

bool ConsoleFeed::eventFilter(QObject *, QEvent *event)
{
    // The user is about to select, copy or click in the console: the text
    // is whole by then, and new text goes where the click puts the cursor.
    if (!pending.empty()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            flush();
            break;
        default:
            break;
        }
    }
    return false;
}

void ConsoleFeed::insertFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!pending.empty()) {
        const QString piece = takePiece(milliseconds < 0);
        if (piece.isEmpty())
            break;
        console->insertPlainText(piece);
        follow(piece);
        if (milliseconds >= 0 && clock.elapsed() >= milliseconds)
            break;
    }
    if (scrollWanted) {
        scrollToEnd();
        // Drawing the end lays its long lines out, which may lengthen the
        // scroll range: once more at the next frame, after the drawing, and
        // again while the range still grows.
        const int maximum = console->verticalScrollBar()->maximum();
        scrollWanted = !pending.empty() || maximum != scrolledMaximum || settle-- > 0;
        scrolledMaximum = maximum;
    }
}

QString ConsoleFeed::takePiece(bool everything)
{
    // Where the piece may end: `good` with enough short lines before it to
    // fill the pane, `any` at a line end. Counted in pending texts and
    // characters into them.
    struct Place {
        std::size_t text = 0;
        int at = 0;
        qint64 size = 0;
    };
    Place good;
    Place any;
    bool haveGood = false;
    bool haveAny = false;
    qint64 size = 0;
    if (!everything) {
        const int fill = linesToFill();
        int lineLength = lastLineLength;
        int shortLines = shortLinesAtEnd;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const QString &text = pending[i];
            int from = i == 0 ? taken : 0;
            for (;;) {
                const int end = int(text.indexOf(QLatin1Char('\n'), from));
                if (end < 0) {
                    lineLength += int(text.size()) - from;
                    size += text.size() - from;
                    break;
                }
                lineLength += end - from;
                shortLines = lineLength <= ShortLineCharacters ? shortLines + 1 : 0;
                lineLength = 0;
                size += end + 1 - from;
                from = end + 1;
                any = {i, from, size};
                haveAny = true;
                if (shortLines >= fill) {
                    good = any;
                    haveGood = true;
                }
                if ((haveGood && size >= PieceCharacters) || size >= MostPieceCharacters)
                    break;
            }
            if ((haveGood && size >= PieceCharacters) || size >= MostPieceCharacters)
                break;
        }
        if (!haveGood && haveAny && size >= MostPieceCharacters) {
            good = any;
            haveGood = true;
        } else if (!haveGood && arriving && !ended && size < MostPieceCharacters) {
            // The lines that would end this piece well may be on their way.
            return QString();
        }
    }
    Place cut;
    if (haveGood) {
        cut = good;
    } else {
        cut.text = pending.size() - 1;
        cut.at = int(pending.back().size());
    }
    // One whole pending text goes as it is, shared.
    QString piece;
    if (cut.text == 0 && taken == 0 && cut.at == pending.front().size()) {
        piece = pending.front();
    } else {
        qint64 length = 0;
        for (std::size_t i = 0; i <= cut.text; ++i) {
            length += (i == cut.text ? cut.at : pending[i].size()) - (i == 0 ? taken : 0);
        }
        piece.reserve(int(length));
        for (std::size_t i = 0; i <= cut.text; ++i) {
            const int from = i == 0 ? taken : 0;
            const int to = i == cut.text ? cut.at : int(pending[i].size());
            piece.append(pending[i].constData() + from, to - from);
        }
    }
    for (std::size_t i = 0; i < cut.text; ++i) {
        pendingCharacters -= pending.front().size();
        pending.pop_front();
    }
    if (cut.at == pending.front().size()) {
        pendingCharacters -= pending.front().size();
        pending.pop_front();
        taken = 0;
    } else {
        taken = cut.at;
    }
    if (pending.empty()) {
        taken = 0;
        pendingCharacters = 0;
    }
    return piece;
}

void ConsoleFeed::follow(const QString &text)
{
    int from = 0;
    for (;;) {
        const int end = int(text.indexOf(QLatin1Char('\n'), from));
        if (end < 0) {
            lastLineLength += int(text.size()) - from;
            return;
        }
        lastLineLength += end - from;
        shortLinesAtEnd = lastLineLength <= ShortLineCharacters ? shortLinesAtEnd + 1 : 0;
        lastLineLength = 0;
        from = end + 1;
    }
}

int ConsoleFeed::linesToFill() const
{
    const int spacing = qMax(1, console->fontMetrics().lineSpacing());
    return console->viewport()->height() / spacing + 2;
}

void ConsoleFeed::scrollToEnd()
{
    // With the pane's drawing held, the scroll bar jumps to the end instead
    // of scrolling the drawn lines across, which would lay out every line in
    // between; the pane is drawn whole once.
    QWidget *viewport = console->viewport();
    const bool drawing = viewport->updatesEnabled();
    if (drawing)
        viewport->setUpdatesEnabled(false);
    QScrollBar *bar = console->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (drawing)
        viewport->setUpdatesEnabled(true);
}
