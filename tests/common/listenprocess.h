#pragma once

// `kvc listen` as a process standing in for devices: started, waited for
// until it listens, and read back line by line with the arrival times taken
// off, so that tests compare what the devices saw and not when.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

class ListenProcess
{
public:
    ListenProcess() { process.setProgram(QStringLiteral(KVC_PATH)); }
    ~ListenProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts `kvc listen ARGS` and returns once it has bound every address
    // (its first line), or false when it ended or said nothing instead.
    bool start(const QStringList &args)
    {
        process.setArguments(QStringList{QStringLiteral("listen")} + args);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return false;
        }
        ready = QString::fromUtf8(process.readLine()).trimmed();
        return ready.startsWith(QLatin1String("Listening on port 12000 of "));
    }

    // Waits until a line holding `text` has been printed.
    bool waitForLine(const QString &text, int msecs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!out.contains(text)) {
            if (timer.hasExpired(msecs) || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            out += QString::fromUtf8(process.readAllStandardOutput());
        }
        return true;
    }

    // Ends it as Ctrl+C in its terminal would.
    void interrupt() { ::kill(pid_t(process.processId()), SIGINT); }

    // Stops it from reading, as a busy machine might, and lets it go on.
    void pause() { ::kill(pid_t(process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process.processId()), SIGCONT); }

    // Waits for it to end on its own (--count, --timeout, an interrupt) and
    // gives its exit status, or -1 when it crashed or did not end in time.
    int finish(int msecs = 30000)
    {
        // It may have ended already, inside another event loop of the test;
        // waitForFinished() then says false.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(msecs))
            return -1;
        out += QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Its output after the first line, each line without the arrival time
    // that leads it, and with any measured gap written 0.xxx: how much less
    // than 0.25 s a gap came out depends on how busy the machine was.
    QStringList lines() const
    {
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
        static const QRegularExpression gap(QStringLiteral("\\b0\\.\\d\\d\\d s after"));
        QStringList lines = out.split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast();
        for (QString &line : lines)
            line.remove(time).replace(gap, QStringLiteral("0.xxx s after"));
        return lines;
    }

    QString ready; // its first line
    QString out;   // everything after it, as printed
    QString err;

private:
    QProcess process;
};
