#pragma once

#include <QObject>
#include <QString>

#include <deque>

class QPlainTextEdit;
class QTimer;

// Writes into the console pane. While an upload streams its lines (a
// parallel upload of hundreds of devices writes tens of megabytes, most of
// it as its last devices end), the text is gathered and inserted a few
// milliseconds' worth per frame: the window's event loop never waits long
// on the console, and the upload ends with its last device, not once the
// console has taken every line. What is still to come goes in at the
// following frames; anything that reads or selects the console (a click, a
// key, its menu, a clear) gets the whole text first. Text goes in in the
// order written, at the console's cursor, as each write would have put it:
// a write of any other command puts what was gathered in first.
//
// Inserting is cheap; laying a line out is not, and an upload's table lines
// run to tens of kilobytes. The pane lays out the lines at its end after
// every insertion (to size its scroll bar) and the lines it scrolls across,
// so pieces are cut where enough short lines end them to fill the pane, and
// the scroll to the end jumps there instead of scrolling across: a long line
// is laid out only when it is shown.
class ConsoleFeed : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleFeed(QPlainTextEdit *console);

    // Writes at once, after what was gathered.
    void write(const QString &text);
    void scroll();
    // What an upload streams: gathered for the next frames. The text is kept
    // as it is, shared: the same table line written for every device costs
    // no copy while it waits.
    void gather(const QString &text);
    // Scrolls to the end once what was gathered is in.
    void gatherScroll();
    // Everything written so far into the console, now.
    void flush();
    // Drops what is not in the console yet: it is about to be cleared.
    void discard();
    bool hasPending() const { return !pending.empty(); }

    // The stream has ended: a small rest goes in at once, a large one is
    // left to the frames.
    void finishGathering();

    static constexpr int FrameMs = 16;
    // The console's share of a frame.
    static constexpr int InsertMsPerFrame = 6;
    // Text inserted in one go, in whole lines, at least.
    static constexpr int PieceCharacters = 64 * 1024;
    // A piece grows up to this while it looks for a place to end (see
    // above); past it, it ends at a line end whatever comes before.
    static constexpr int MostPieceCharacters = 2 * 1024 * 1024;
    // A line this long takes a moment to lay out; shorter ones are cheap.
    static constexpr int ShortLineCharacters = 1024;
    // A rest this small is put in at the end of the gathering at once.
    static constexpr int RestAtOnceCharacters = 512 * 1024;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Inserts pieces until `milliseconds` have passed (at least one piece);
    // a negative time inserts everything.
    void insertFor(int milliseconds);
    // The next piece to insert, taken off `pending`; empty when what is
    // pending should wait for the lines that follow it.
    QString takePiece(bool everything);
    // Follows the end of the console's text: how long its last line is so
    // far, and how many short lines end it.
    void follow(const QString &text);
    // Lines the pane shows, and one more.
    int linesToFill() const;
    void scrollToEnd();

    QPlainTextEdit *console;
    QTimer *frame;
    std::deque<QString> pending;
    // How much of the first pending text is in the console already.
    int taken = 0;
    qint64 pendingCharacters = 0;
    // Something was gathered since the last frame: more may be on its way.
    bool arriving = false;
    bool ended = false;
    int lastLineLength = 0;
    int shortLinesAtEnd = 0;
    bool scrollWanted = false;
    int settle = 0;
    // The scroll range when the console was last scrolled to its end.
    int scrolledMaximum = -1;
};
