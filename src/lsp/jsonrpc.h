#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kvc::lsp {

// The error codes of JSON-RPC 2.0 and of the Language Server Protocol.
enum ErrorCode {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    RequestFailed = -32803,
};

// A response to the request `id` (a number, a string, or null when the
// request could not be read).
QJsonObject resultResponse(const QJsonValue &id, const QJsonValue &result);
QJsonObject errorResponse(const QJsonValue &id, ErrorCode code, const QString &message);
QJsonObject notification(const QString &method, const QJsonValue &params);

// A request's parameters that do not have the shape the method needs. Thrown
// by the JSON mapping, caught once where requests are dispatched, and
// answered with InvalidParams.
struct BadParams {
    QString what;
};

} // namespace kvc::lsp
