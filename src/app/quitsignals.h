#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT into a call on the event loop: the
// handler only writes the signal's number into a pipe, whose other end a
// socket notifier reads, so that `quit` runs as any other event would,
// where it may touch the window. One at a time; the previous handling of
// the signals comes back when it goes.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    QuitSignals(std::function<void(int signal)> quit, QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    void readSignals();

    std::function<void(int)> quit;
    QSocketNotifier *notifier = nullptr;
};
