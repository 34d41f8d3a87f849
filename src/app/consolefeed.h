#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;
class QTimer;

// Writes into the console pane. While an upload streams its lines (a
// parallel upload of hundreds of devices writes tens of megabytes), the
// text is gathered and inserted once per frame: one insertion lays out
// only the lines that end up on the screen, where an insertion per line
// lays out every long line it writes, and the window's event loop would
// wait on the console for seconds. Text is inserted in the order written,
// at the console's cursor, as each write would have inserted it.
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

    // While gathering, writes wait for the next frame; ending it flushes.
    void setGathering(bool on);
    bool isGathering() const { return gathering; }

    // Time between two insertions, and most text inserted at once: a
    // frame's worth of console work that never holds input up for long.
    static constexpr int FrameMs = 16;
    static constexpr int MostCharactersAtOnce = 256 * 1024;

private:
    void insertSome(int characters);

    QPlainTextEdit *console;
    QTimer *frame;
    QString pending;
    // How much of `pending` is in the console already.
    int taken = 0;
    bool scrollWanted = false;
    int settle = 0;
    bool gathering = false;
};
