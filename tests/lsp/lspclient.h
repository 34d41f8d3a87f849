#pragma once

// A language client for tests: runs `kvc lsp` as a process and speaks to it
// in framed JSON-RPC messages.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <deque>

class LspClient
{
public:
    LspClient()
    {
        process.start(QStringLiteral(KVC_PATH), {QStringLiteral("lsp")});
        process.waitForStarted();
    }
    ~LspClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void sendRaw(const QByteArray &bytes)
    {
        process.write(bytes);
        process.waitForBytesWritten();
    }
    void sendBody(const QByteArray &body)
    {
        sendRaw("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    void send(const QJsonObject &message)
    {
        QJsonObject full = message;
        full.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
        sendBody(QJsonDocument(full).toJson(QJsonDocument::Compact));
    }
    void notify(const QString &method, const QJsonObject &params = {})
    {
        send({{QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
    }
    // Sends a request and gives its response; other messages that come
    // first (diagnostics) are kept for next().
    // `timeoutMs`: how long to wait for each message read on the way.
    QJsonObject request(const QString &method, const QJsonObject &params = {},
                        int timeoutMs = 10000)
    {
        const int id = ++lastId;
        send({{QStringLiteral("id"), id},
              {QStringLiteral("method"), method},
              {QStringLiteral("params"), params}});
        return responseTo(id, timeoutMs);
    }
    QJsonObject responseTo(const QJsonValue &id, int timeoutMs = 10000)
    {
        for (;;) {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->contains(QStringLiteral("id")) && !it->contains(QStringLiteral("method"))
                    && it->value(QStringLiteral("id")) == id) {
                    const QJsonObject found = *it;
                    pending.erase(it);
                    return found;
                }
            }
            if (!readOne(timeoutMs))
                return {};
        }
    }
    // The next message with this method (a notification), or an empty
    // object after the timeout.
    QJsonObject next(const QString &method, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->value(QStringLiteral("method")).toString() == method) {
                    const QJsonObject found = *it;
                    pending.erase(it);
                    return found;
                }
            }
            if (timer.elapsed() > timeoutMs || !readOne(timeoutMs))
                return {};
        }
    }
    // The next message of any kind.
    QJsonObject any(int timeoutMs = 10000)
    {
        if (pending.empty() && !readOne(timeoutMs))
            return {};
        const QJsonObject found = pending.front();
        pending.pop_front();
        return found;
    }

    // Waits for the process to end; its exit status, or -1 when it crashed
    // or did not end.
    int finish(int timeoutMs = 10000)
    {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void closeInput() { process.closeWriteChannel(); }
    bool running() const { return process.state() == QProcess::Running; }

private:
    // Reads one framed message into `pending`; false on timeout or end.
    bool readOne(int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray header = buffer.left(end);
                const int at = header.indexOf("Content-Length: ");
                const int length = header.mid(at + 16).trimmed().toInt();
                if (buffer.size() >= end + 4 + length) {
                    const QByteArray body = buffer.mid(end + 4, length);
                    buffer.remove(0, end + 4 + length);
                    pending.push_back(QJsonDocument::fromJson(body).object());
                    return true;
                }
            }
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || !process.waitForReadyRead(left)) {
                buffer += process.readAllStandardOutput();
                if (buffer.indexOf("\r\n\r\n") < 0 || left <= 0)
                    return false;
                continue;
            }
            buffer += process.readAllStandardOutput();
        }
    }

    QProcess process;
    QByteArray buffer;
    std::deque<QJsonObject> pending;
    int lastId = 0;
};
