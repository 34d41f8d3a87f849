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
         QJsonObject{{QStringLiteral("openClose"), true},
                     {QStringLiteral("change"), SyncIncremental}}},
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
        {QStringLiteral("renameProvider"), QJsonObject{{QStringLiteral("prepareProvider"), true}}},
        {QStringLiteral("documentHighlightProvider"), true},
        {QStringLiteral("documentFormattingProvider"), true},
        {QStringLiteral("foldingRangeProvider"), true},
        {QStringLiteral("semanticTokensProvider"),
         QJsonObject{{QStringLiteral("legend"), semanticTokensLegend()},
                     {QStringLiteral("full"), true},
                     {QStringLiteral("range"), true}}},
        // Each document's diagnostics depend on its own text alone.
        {QStringLiteral("diagnosticProvider"),
         QJsonObject{{QStringLiteral("identifier"), QStringLiteral("kvc")},
                     {QStringLiteral("interFileDependencies"), false},
                     {QStringLiteral("workspaceDiagnostics"), false}}},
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
    connect(&diagnosticsTimer, &QTimer::timeout, this, &Server::checkDue);
    worker = std::make_unique<ProblemWorker>(
        [this](const QString &uri, quint64 generation, CheckedProblems problems, bool failed) {
            auto found = std::make_shared<CheckedProblems>(std::move(problems));
            QMetaObject::invokeMethod(
                this,
                [this, uri, generation, found, failed] {
                    takeProblems(uri, generation, std::move(*found), failed);
                },
                Qt::QueuedConnection);
        });
}

Server::~Server() = default;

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

void Server::showError(const QString &text)
{
    // The log keeps it; the message is what the user sees.
    logError(text);
    send(notification(QStringLiteral("window/showMessage"),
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
                           QStringLiteral("a message larger than 385 MiB")));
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
        && (message.contains(QStringLiteral("result"))
            || message.contains(QStringLiteral("error"))))
        return;
    if (message.value(QStringLiteral("jsonrpc")).toString() != QLatin1String("2.0")
        || !method.isString() || (hasId && !isValidId(id))) {
        // Without a usable id nobody can match the answer: it goes with null.
        send(errorResponse(hasId && isValidId(id) ? id : QJsonValue(QJsonValue::Null),
                           InvalidRequest,
                           QStringLiteral("not a JSON-RPC 2.0 request or notification")));
        return;
    }
    // Clients send null for a method that takes no parameters: it is read
    // as no parameters at all, and a method that needs some refuses that.
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    if (!paramsValue.isUndefined() && !paramsValue.isNull() && !paramsValue.isObject()
        && !paramsValue.isArray()) {
        if (hasId)
            send(errorResponse(id, InvalidRequest,
                               QStringLiteral("'params' must be an object or an array")));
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
            // A client that pulls diagnostics asks for them when it wants
            // them; pushing them as well would send every list twice.
            pulling = params.value(QStringLiteral("capabilities"))
                          .toObject()
                          .value(QStringLiteral("textDocument"))
                          .toObject()
                          .value(QStringLiteral("diagnostic"))
                          .isObject();
            send(resultResponse(id, QJsonObject{{QStringLiteral("capabilities"), capabilities()},
                                                {QStringLiteral("serverInfo"),
                                                 QJsonObject{{QStringLiteral("name"),
                                                              QStringLiteral("kvc")},
                                                             {QStringLiteral("version"),
                                                              QStringLiteral(KORVANE_VERSION)}}}}));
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
        if (name == QLatin1String("textDocument/diagnostic")) {
            pullDiagnostics(id, params);
            return;
        }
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
    } catch (const Refused &refused) {
        if (hasId)
            send(errorResponse(id, RequestFailed, refused.what));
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
        {QStringLiteral("textDocument/prepareRename"), prepareRename},
        {QStringLiteral("textDocument/rename"), rename},
        {QStringLiteral("textDocument/documentHighlight"), documentHighlight},
        {QStringLiteral("textDocument/semanticTokens/full"), semanticTokensFull},
        {QStringLiteral("textDocument/semanticTokens/range"), semanticTokensRange},
        {QStringLiteral("textDocument/foldingRange"), foldingRanges},
        {QStringLiteral("textDocument/formatting"), formatting},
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
    try {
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
    } catch (const DocumentTooLarge &large) {
        // A notification has no answer: the user would never learn why the
        // document shows no diagnostics.
        documents.erase(large.uri);
        scheduleDiagnostics(large.uri);
        showError(
            QStringLiteral("%1 is not checked: its text is larger than 64 MiB").arg(large.uri));
    }
    // Other notifications ("initialized", "$/cancelRequest", didSave, ...)
    // need nothing from this server.
}

void Server::scheduleDiagnostics(const QString &uri)
{
    due.insert(uri);
    diagnosticsTimer.start();
}

void Server::checkDue()
{
    const std::set<QString> uris = std::move(due);
    due.clear();
    for (const QString &uri : uris) {
        if (ended)
            return;
        const auto found = documents.find(uri);
        if (found != documents.end()) {
            worker->check(uri, found->second.generation(), found->second.text());
            continue;
        }
        // Closed (or dropped): its list goes from the client's view, and a
        // pull that waited for it is answered with nothing.
        worker->forget(uri);
        answerPulls(uri);
        if (!pulling)
            output(publishDiagnosticsBody(uri, -1, "[]"));
    }
}

void Server::takeProblems(const QString &uri, quint64 generation, CheckedProblems problems,
                          bool failed)
{
    const auto found = documents.find(uri);
    // A text the user has typed past: its problems are of no use.
    if (ended || found == documents.end() || found->second.generation() != generation)
        return;
    OpenDocument &document = found->second;
    DiagnosticsState &state = document.diagnostics;
    state.checked = generation;
    if (failed) {
        // What the client holds stays: an empty list would say "no problems".
        logError(QStringLiteral("not enough memory to check %1").arg(uri));
        answerPulls(uri);
        return;
    }
    try {
        document.setFixes(std::move(problems.fixes));
        QByteArray items = diagnosticsArray(problems.shown, problems.count, document);
        problems = {};
        const bool changed = items != state.items;
        if (changed) {
            state.items = std::move(items);
            state.resultId = generation;
        }
        if (pulling) {
            answerPulls(uri);
        } else if (changed || !state.published) {
            state.published = true;
            output(publishDiagnosticsBody(uri, document.version(), state.items));
        }
    } catch (const std::bad_alloc &) {
        logError(QStringLiteral("not enough memory to check %1").arg(uri));
    }
}

void Server::pullDiagnostics(const QJsonValue &id, const QJsonObject &params)
{
    const QString uri = documentUri(params);
    Pull pull{QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).mid(1), {}};
    pull.id.chop(1);
    pull.previousResultId = params.value(QStringLiteral("previousResultId")).toString();
    pulls[uri].push_back(std::move(pull));
    const auto found = documents.find(uri);
    // Answered at once when the newest text has been checked, else as soon
    // as it has.
    if (found == documents.end() || found->second.diagnostics.checked == found->second.generation())
        answerPulls(uri);
}

void Server::answerPulls(const QString &uri)
{
    const auto waiting = pulls.find(uri);
    if (waiting == pulls.end())
        return;
    const std::vector<Pull> answered = std::move(waiting->second);
    pulls.erase(waiting);
    const auto found = documents.find(uri);
    static const QByteArray none = "[]";
    const QByteArray &items = found == documents.end() ? none : found->second.diagnostics.items;
    const QString resultId = found == documents.end()
                                 ? QString()
                                 : QString::number(found->second.diagnostics.resultId);
    for (const Pull &pull : answered) {
        const bool same = !resultId.isEmpty() && pull.previousResultId == resultId;
        output(documentDiagnosticBody(pull.id, resultId, same ? nullptr : &items));
    }
}

} // namespace kvc::lsp
