#pragma once

// The language server for .kvc documents. What holds for any input a client
// sends, whatever its shape:
//
// 1. Every request gets exactly one response: its result, or an error with
//    the protocol's code. A message that cannot be read at all (a broken
//    header, a header with several Content-Length fields, a body above
//    64 MiB, malformed JSON, invalid UTF-8) gets an error response with a
//    null id: ParseError (-32700) for what is no JSON (read strictly: raw
//    control characters and unknown escapes in strings are none) and for a
//    header that says no single length, InvalidRequest (-32600) for JSON
//    that is no request object (a scalar, an array) and for a body too
//    large to take. `params` null is read as no parameters.
// 2. No input ends the server or makes it wait for more than it was told to
//    read: only `exit` and the end of the input end it. After any error the
//    next message is read and answered as if none had come before.
// 3. Before `initialize` requests get ServerNotInitialized (-32002) and
//    notifications are dropped; after `shutdown` requests get
//    InvalidRequest; an unknown method gets MethodNotFound (-32601);
//    parameters of the wrong shape get InvalidParams (-32602).
// 4. `exit` after `shutdown`, or the end of the input after `shutdown`, ends
//    it with status 0; without `shutdown` first, with status 1.
// 5. The server holds the open documents and their problems, nothing more;
//    a document above 64 MiB is refused, not held.
// 6. Diagnostics follow every change, once a burst of changes that arrived
//    together has been applied: every problem of the language core, the
//    same list the window and `kvc check --all --warnings` give.

#include "documents.h"
#include "framing.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <set>

namespace kvc::lsp {

class Server : public QObject
{
    Q_OBJECT

public:
    // `output` takes each message body to send, unframed.
    using Output = std::function<void(const QByteArray &body)>;
    explicit Server(Output output, QObject *parent = nullptr);

    void receive(Frame frame);
    void endOfInput();

    bool hasEnded() const { return ended; }

signals:
    void finished(int status);

private:
    void handle(const QJsonObject &message);
    QJsonValue request(const QString &method, const QJsonObject &params);
    void notify(const QString &method, const QJsonObject &params);
    void send(const QJsonObject &message);
    void logError(const QString &text);
    void finish(int status);
    void scheduleDiagnostics(const QString &uri);
    void publishDiagnostics();

    Output output;
    Documents documents;
    std::set<QString> due;  // documents whose diagnostics are to be published
    QTimer diagnosticsTimer;
    bool initialized = false;
    bool shuttingDown = false;
    bool ended = false;
};

} // namespace kvc::lsp
