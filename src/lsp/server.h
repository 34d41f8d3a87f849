#pragma once

// The language server for .kvc documents. What holds for any input a client
// sends, whatever its shape:
//
// 1. Every request gets exactly one response: its result, or an error with
//    the protocol's code. A message that cannot be read at all (a broken
//    header, a header with several Content-Length fields, a body above
//    MaxBodyBytes, malformed JSON, invalid UTF-8) gets an error response with a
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
//    a document whose text is above 64 MiB is refused, not held, and the
//    user is told (window/showMessage) as well as the log.
// 6. Diagnostics follow every change, once a burst of changes that arrived
//    together has been applied: every problem of the language core, the
//    same list the window and `kvc check --all --warnings` give, up to
//    1,000 and then one diagnostic that counts the rest. They are found on
//    a thread of their own, so that other requests are answered meanwhile,
//    and only for the newest text. A client that pulls them
//    (textDocument/diagnostic) gets them when it asks, "unchanged" when they
//    are; any other gets them pushed, and never the same list twice.

#include "documents.h"
#include "framing.h"
#include "problemworker.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>

namespace kvc::lsp {

class Server : public QObject
{
    Q_OBJECT

public:
    // `output` takes each message body to send, unframed.
    using Output = std::function<void(const QByteArray &body)>;
    explicit Server(Output output, QObject *parent = nullptr);
    ~Server() override;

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
    void showError(const QString &text);
    void finish(int status);
    void scheduleDiagnostics(const QString &uri);
    void checkDue();
    void takeProblems(const QString &uri, quint64 generation, CheckedProblems problems,
                      bool failed);
    void pullDiagnostics(const QJsonValue &id, const QJsonObject &params);
    void answerPulls(const QString &uri);

    // A pull request waiting for the problems of its document's newest text.
    struct Pull {
        QByteArray id;
        QString previousResultId;
    };

    Output output;
    Documents documents;
    std::set<QString> due; // documents whose problems are to be looked for
    std::map<QString, std::vector<Pull>> pulls;
    QTimer diagnosticsTimer;
    bool initialized = false;
    bool shuttingDown = false;
    bool ended = false;
    bool pulling = false; // the client asks for diagnostics, none are pushed
    // Last, so that its thread ends before the rest goes.
    std::unique_ptr<ProblemWorker> worker;
};

} // namespace kvc::lsp
