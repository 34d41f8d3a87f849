#pragma once

#include <QByteArray>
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

// What a message body holds, read by the grammar of JSON (RFC 8259) with
// nothing let pass: no control character raw in a string, no escape but the
// eight and \uXXXX, UTF-8 only, no leading zeros, no trailing commas.
enum class JsonShape {
    Invalid, // not JSON; `error` says where and why
    Object,
    Array,
    Scalar, // a number, a string, true, false or null
};
// One pass over the bytes, holding no more than the nesting of containers.
JsonShape strictJsonShape(const QByteArray &body, QString *error = nullptr);

// A request's parameters that do not have the shape the method needs. Thrown
// by the JSON mapping, caught once where requests are dispatched, and
// answered with InvalidParams.
struct BadParams {
    QString what;
};

// A request the server understood and will not carry out (a rename to a
// device that is taken): answered with RequestFailed and this text, which
// clients show to the user.
struct Refused {
    QString what;
};

} // namespace kvc::lsp
