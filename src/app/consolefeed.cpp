#include "consolefeed.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

ConsoleFeed::ConsoleFeed(QPlainTextEdit *console)
    : QObject(console), console(console), frame(new QTimer(this))
{
    frame->setInterval(FrameMs);
    connect(frame, &QTimer::timeout, this, [this] {
        insertSome(MostCharactersAtOnce);
        if (pending.isEmpty() && !scrollWanted)
            frame->stop();
    });
}

void ConsoleFeed::write(const QString &text)
{
    if (!gathering) {
        flush();
        console->insertPlainText(text);
        return;
    }
    pending += text;
    if (!frame->isActive())
        frame->start();
}

void ConsoleFeed::scroll()
{
    if (gathering) {
        scrollWanted = true;
        settle = 1;
        if (!frame->isActive())
            frame->start();
        return;
    }
    flush();
    QScrollBar *bar = console->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConsoleFeed::flush()
{
    insertSome(int(pending.size()) - taken);
}

void ConsoleFeed::setGathering(bool on)
{
    gathering = on;
    if (!on) {
        flush();
        if (!scrollWanted)
            frame->stop();
    }
}

void ConsoleFeed::insertSome(int characters)
{
    const int left = int(pending.size()) - taken;
    if (left > 0) {
        // Whole lines only, even one longer than the budget: a line cut in
        // two would be laid out twice, and a long one takes a while.
        int end = int(pending.size());
        if (characters < left) {
            int lineEnd = int(pending.lastIndexOf(QLatin1Char('\n'), taken + characters - 1));
            if (lineEnd < taken)
                lineEnd = int(pending.indexOf(QLatin1Char('\n'), taken + characters));
            end = lineEnd >= taken ? lineEnd + 1 : int(pending.size());
        }
        console->insertPlainText(taken == 0 && end == pending.size()
                                     ? pending
                                     : pending.mid(taken, end - taken));
        taken = end;
        if (taken == pending.size()) {
            pending.clear();
            taken = 0;
        }
    }
    if (scrollWanted) {
        QScrollBar *bar = console->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Drawing the end lays its long lines out, which may lengthen the
        // scroll range: once more at the next frame, after the drawing.
        scrollWanted = !pending.isEmpty() || settle-- > 0;
    }
}
