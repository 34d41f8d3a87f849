#pragma once

#include "jsonrpc.h"
#include "positions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kvc::lsp {

// Reading the parameters of a request; each throws BadParams when the
// message lacks what it names or holds it in another shape.
QJsonObject objectField(const QJsonObject &object, const QString &name);
QString stringField(const QJsonObject &object, const QString &name);
int intField(const QJsonObject &object, const QString &name);
Position positionFrom(const QJsonValue &value);
// params.textDocument.uri, and params.position.
QString documentUri(const QJsonObject &params);
Position positionParam(const QJsonObject &params);

QJsonObject toJson(Position position);
QJsonObject rangeJson(Position start, Position end);
QJsonObject locationJson(const QString &uri, Position start, Position end);

} // namespace kvc::lsp
