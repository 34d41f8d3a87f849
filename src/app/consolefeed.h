#pragma once

#include <QObject>
#include <QString>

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
class ConsoleFeed : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleFeed(QPlainTextEdit *console);

    // Writes at once, after what was gathered.
    void write(const QString &text);
    void scroll();
    // What an upload streams: gathered for the next frames.
    void gather(const QString &text);
    // Scrolls to the end once what was gathered is in.
    void gatherScroll();
    // Everything written so far into the console, now.
    void flush();
    // Drops what is not in the console yet: it is about to be cleared.
    void discard();
    bool hasPending() const { return !pending.isEmpty(); }

    // The stream has ended: a small rest goes in at once, a large one is
    // left to the frames.
    void finishGathering();

    static constexpr int FrameMs = 16;
    // The console's share of a frame.
    static constexpr int InsertMsPerFrame = 6;
    // Text inserted in one go, in whole lines.
    static constexpr int PieceCharacters = 64 * 1024;
    // A rest this small is put in at the end of the gathering at once.
    static constexpr int RestAtOnceCharacters = 512 * 1024;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Inserts whole lines until `milliseconds` have passed (at least one
    // piece); a negative time inserts everything.
    void insertFor(int milliseconds);
    void scrollToEnd();

    QPlainTextEdit *console;
    QTimer *frame;
    QString pending;
    // How much of `pending` is in the console already.
    int taken = 0;
    bool scrollWanted = false;
    int settle = 0;
};
