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
// order written, at the console's cursor, as each write would have put it.
class ConsoleFeed : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleFeed(QPlainTextEdit *console);

    void write(const QString &text);
    // Scrolls to the end, once the text written so far is in.
    void scroll();
    // Everything written so far into the console, now.
    void flush();
    // Drops what is not in the console yet: it is about to be cleared.
    void discard();
    bool hasPending() const { return !pending.isEmpty(); }

    // While gathering, writes wait for the next frames. Ending it puts a
    // small rest in at once and leaves a large one to the frames.
    void setGathering(bool on);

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
    bool gathering = false;
};
