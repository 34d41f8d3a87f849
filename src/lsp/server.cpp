#include "server.h"

#include "jsonrpc.h"
#include "mapping.h"
#include "methods.h"
#include "version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <new>

namespace kvc::lsp {

namespace {

enum TextDocumentSyncKind { SyncIncremental = 2 };
enum MessageType { MessageError = 1 };

QJsonObject capabilities()
{
    return {
        {QStringLiteral("positionEncoding"), QStringLiteral("utf-16")},
        {QStringLiteral("textDocumentSync"),
         QJsonObject{{QStringLiteral("openClose"), true}, {QStringLiteral("change"), SyncIncremental}}},
        // ">" ends "->", "-" ends "<-" and opens the second half of a range.
        {QStringLiteral("completionProvider"),
         QJsonObject{{QStringLiteral("triggerCharacters"),
                      QJsonArray{QStringLiteral(">"), QStringLiteral("-"), QStringLiteral(","),
                                 QStringLiteral("@"), QStringLiteral(":")}}}},
        {QStringLiteral("hoverProvider"), true},
        {QStringLiteral("documentSymbolProvider"), true},
        {QStringLiteral("definitionProvider"), true},
        {QStringLiteral("referencesProvider"), true},
        {QStringLiteral("codeActionProvider"),
         QJsonObject{{QStringLiteral("codeActionKinds"), QJsonArray{QStringLiteral("quickfix")}}}},
    };
}

// A string or a whole number (JSON numbers beyond 2^53 are no exact ids).
bool isValidId(const QJsonValue &id)
{
    if (id.isString())
        return true;
    const double number = id.toDouble(0.5);
    return id.isDouble() && std::abs(number) <= 9007199254740992.0 && number == std::floor(number);
}

} // namespace

Server::Server(Output output, QObject *parent) : QObject(parent), output(std::move(output))
{
    // Fires once the event loop has applied every change that arrived
    // together: a burst of changes is checked once, with no delay added.
    diagnosticsTimer.setSingleShot(true);
    diagnosticsTimer.setInterval(0);
    connect(&diagnosticsTimer, &QTimer::timeout, this, &Server::publishDiagnostics);
}

void Server::send(const QJsonObject &message)
{
    output(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void Server::logError(const QString &text)
{
    send(notification(QStringLiteral("window/logMessage"),
                      QJsonObject{{QStringLiteral("type"), MessageError},
                                  {QStringLiteral("message"), QStringLiteral("kvc: ") + text}}));
}

void Server::finish(int status)
{
    if (ended)
        return;
    ended = true;
    diagnosticsTimer.stop();
    emit finished(status);
}

void Server::endOfInput()
{
    finish(shuttingDown ? 0 : 1);
}

void Server::receive(Frame frame)
{
    if (ended)
        return;
    switch (frame.kind) {
    case Frame::BadHeader:
        send(errorResponse(QJsonValue::Null, ParseError,
                           QStringLiteral("a message header without a valid Content-Length")));
        return;
    case Frame::TooLarge:
        send(errorResponse(QJsonValue::Null, InvalidRequest,
                           QStringLiteral("a message larger than 64 MiB")));
        return;
    case Frame::TwoLengths:
        // Which length is meant cannot be told from the header, so the
        // message is not read: the same answer as for any header without
        // one valid Content-Length.
        send(errorResponse(QJsonValue::Null, ParseError,
                           QStringLiteral("a message header with more than one Content-Length")));
        return;
    case Frame::Body:
        break;
    }
    // Qt's parser is lenient about strings and takes no scalar body: the
    // text is read strictly first, so that what is no JSON is a ParseError
    // and JSON that is no request object an InvalidRequest.
    QString invalid;
    const JsonShape shape = strictJsonShape(frame.body, &invalid);
    if (shape == JsonShape::Invalid) {
        send(errorResponse(QJsonValue::Null, ParseError, invalid));
        return;
    }
    if (shape == JsonShape::Scalar) {
        send(errorResponse(QJsonValue::Null, InvalidRequest,
                           QStringLiteral("a message must be one JSON object")));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame.body, &error);
    frame.body.clear();
    if (error.error != QJsonParseError::NoError) {
        send(errorResponse(QJsonValue::Null, ParseError, error.errorString()));
        return;
    }
    if (!document.isObject()) {
        send(errorResponse(QJsonValue::Null, InvalidRequest,
                           QStringLiteral("a message must be one JSON object")));
        return;
    }
    handle(document.object());
}

void Server::handle(const QJsonObject &message)
{
    const bool hasId = message.contains(QStringLiteral("id"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonValue method = message.value(QStringLiteral("method"));
    // A response to a request of ours: the server sends none, so there is
    // nothing to match it to.
    if (!message.contains(QStringLiteral("method")) && hasId
        && (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error"))))
        return;
    if (message.value(QStringLiteral("jsonrpc")).toString() != QLatin1String("2.0") || !method.isString()
        || (hasId && !isValidId(id))) {
        // Without a usable id nobody can match the answer: it goes with null.
        send(errorResponse(hasId && isValidId(id) ? id : QJsonValue(QJsonValue::Null), InvalidRequest,
                           QStringLiteral("not a JSON-RPC 2.0 request or notification")));
        return;
    }
    // Clients send null for a method that takes no parameters: it is read
    // as no parameters at all, and a method that needs some refuses that.
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    if (!paramsValue.isUndefined() && !paramsValue.isNull() && !paramsValue.isObject() && !paramsValue.isArray()) {
        if (hasId)
            send(errorResponse(id, InvalidRequest, QStringLiteral("'params' must be an object or an array")));
        return;
    }
    const QJsonObject params = paramsValue.toObject();
    const QString name = method.toString();

    try {
        if (!hasId) {
            notify(name, params);
            return;
        }
        if (shuttingDown) {
            send(errorResponse(id, InvalidRequest, QStringLiteral("the server is shutting down")));
            return;
        }
        if (name == QLatin1String("initialize")) {
            if (initialized) {
                send(errorResponse(id, InvalidRequest, QStringLiteral("initialize came twice")));
                return;
            }
            initialized = true;
            send(resultResponse(
                id, QJsonObject{{QStringLiteral("capabilities"), capabilities()},
                                {QStringLiteral("serverInfo"),
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("kvc")},
                                             {QStringLiteral("version"), QStringLiteral(KORVANE_VERSION)}}}}));
            return;
        }
        if (!initialized) {
            send(errorResponse(id, ServerNotInitialized, QStringLiteral("initialize comes first")));
            return;
        }
        if (name == QLatin1String("shutdown")) {
            shuttingDown = true;
            send(resultResponse(id, QJsonValue::Null));
            return;
        }
        if (paramsValue.isArray())
            throw BadParams{QStringLiteral("'params' must be an object")};
        const QJsonValue result = request(name, params);
        if (result.isUndefined()) {
            send(errorResponse(id, MethodNotFound, QStringLiteral("no method %1").arg(name)));
            return;
        }
        send(resultResponse(id, result));
    } catch (const BadParams &bad) {
        if (hasId)
            send(errorResponse(id, InvalidParams, bad.what));
        else
            logError(QStringLiteral("%1: %2").arg(name, bad.what));
    } catch (const std::bad_alloc &) {
        // Memory ran out for this message; what the server holds is whole.
        if (hasId)
            send(errorResponse(id, RequestFailed, QStringLiteral("not enough memory")));
        else
            logError(QStringLiteral("%1: not enough memory").arg(name));
    }
}

QJsonValue Server::request(const QString &method, const QJsonObject &params)
{
    using Method = QJsonValue (*)(Documents &, const QJsonObject &);
    static const std::map<QString, Method> methods{
        {QStringLiteral("textDocument/completion"), completion},
        {QStringLiteral("textDocument/hover"), hover},
        {QStringLiteral("textDocument/documentSymbol"), documentSymbols},
        {QStringLiteral("textDocument/definition"), definition},
        {QStringLiteral("textDocument/references"), references},
        {QStringLiteral("textDocument/codeAction"), codeActions},
    };
    const auto found = methods.find(method);
    if (found == methods.end())
        return QJsonValue::Undefined;
    return found->second(documents, params);
}

void Server::notify(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("exit")) {
        finish(shuttingDown ? 0 : 1);
        return;
    }
    if (!initialized || shuttingDown)
        return;
    if (method == QLatin1String("textDocument/didOpen")) {
        scheduleDiagnostics(didOpen(documents, params));
    } else if (method == QLatin1String("textDocument/didChange")) {
        const QString uri = documentUri(params);
        try {
            scheduleDiagnostics(didChange(documents, params));
        } catch (const BadParams &) {
            // A change that could not be applied leaves the text unknown:
            // the document is dropped, and its diagnostics with it.
            documents.erase(uri);
            scheduleDiagnostics(uri);
            throw;
        }
    } else if (method == QLatin1String("textDocument/didClose")) {
        scheduleDiagnostics(didClose(documents, params));
    }
    // Other notifications ("initialized", "$/cancelRequest", didSave, ...)
    // need nothing from this server.
}

void Server::scheduleDiagnostics(const QString &uri)
{
    due.insert(uri);
    diagnosticsTimer.start();
}

void Server::publishDiagnostics()
{
    const std::set<QString> uris = std::move(due);
    due.clear();
    for (const QString &uri : uris) {
        if (ended)
            return;
        const auto found = documents.find(uri);
        try {
            output(publishDiagnosticsBody(uri, found == documents.end() ? nullptr : &found->second));
        } catch (const std::bad_alloc &) {
            logError(QStringLiteral("not enough memory to check %1").arg(uri));
        }
    }
}

} // namespace kvc::lsp
