#include "consolefeed.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

ConsoleFeed::ConsoleFeed(QPlainTextEdit *console)
    : QObject(console), console(console), frame(new QTimer(this))
{
    frame->setInterval(FrameMs);
    connect(frame, &QTimer::timeout, this, [this] {
        insertFor(InsertMsPerFrame);
        if (pending.isEmpty() && !scrollWanted)
            frame->stop();
    });
    console->installEventFilter(this);
    console->viewport()->installEventFilter(this);
}

void ConsoleFeed::write(const QString &text)
{
    flush();
    console->insertPlainText(text);
}

void ConsoleFeed::scroll()
{
    flush();
    scrollToEnd();
}

void ConsoleFeed::gather(const QString &text)
{
    pending += text;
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
    if (!pending.isEmpty() || scrollWanted)
        insertFor(-1);
}

void ConsoleFeed::discard()
{
    pending.clear();
    taken = 0;
}

void ConsoleFeed::finishGathering()
{
    if (pending.size() - taken <= RestAtOnceCharacters)
        flush();
}

bool ConsoleFeed::eventFilter(QObject *, QEvent *event)
{
    // The user is about to select, copy or click in the console: the text
    // is whole by then, and new text goes where the click puts the cursor.
    if (!pending.isEmpty()) {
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
    while (taken < pending.size()) {
        // Whole lines only, even one longer than a piece: a line cut in two
        // would be laid out twice.
        int end = int(pending.size());
        if (milliseconds >= 0 && end - taken > PieceCharacters) {
            int lineEnd = int(pending.lastIndexOf(QLatin1Char('\n'), taken + PieceCharacters - 1));
            if (lineEnd < taken)
                lineEnd = int(pending.indexOf(QLatin1Char('\n'), taken + PieceCharacters));
            end = lineEnd >= taken ? lineEnd + 1 : int(pending.size());
        }
        console->insertPlainText(
            taken == 0 && end == pending.size() ? pending : pending.mid(taken, end - taken));
        taken = end;
        if (milliseconds >= 0 && clock.elapsed() >= milliseconds)
            break;
    }
    if (taken == pending.size())
        discard();
    if (scrollWanted) {
        scrollToEnd();
        // Drawing the end lays its long lines out, which may lengthen the
        // scroll range: once more at the next frame, after the drawing.
        scrollWanted = !pending.isEmpty() || settle-- > 0;
    }
}

void ConsoleFeed::scrollToEnd()
{
    QScrollBar *bar = console->verticalScrollBar();
    bar->setValue(bar->maximum());
}
