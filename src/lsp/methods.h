#pragma once

#include "documents.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace kvc::lsp {

// The protocol's methods, each answering from the language core. A method
// that meets parameters of the wrong shape throws BadParams.

// textDocument/didOpen, didChange, didClose. Open and change give the uri of
// the document whose diagnostics are now due; close gives it too, and drops
// the document. An empty uri: nothing to publish.
QString didOpen(Documents &documents, const QJsonObject &params);
QString didChange(Documents &documents, const QJsonObject &params);
QString didClose(Documents &documents, const QJsonObject &params);

// The whole textDocument/publishDiagnostics notification for a document,
// ready to send (for a closed one, with an empty list).
QByteArray publishDiagnosticsBody(const QString &uri, OpenDocument *document);
// One problem as a diagnostic, and the range it covers.
QJsonObject diagnosticJson(const Problem &problem, OpenDocument &document);
std::pair<Position, Position> problemRange(const Problem &problem, OpenDocument &document);

QJsonValue completion(Documents &documents, const QJsonObject &params);
QJsonValue hover(Documents &documents, const QJsonObject &params);
QJsonValue documentSymbols(Documents &documents, const QJsonObject &params);
QJsonValue definition(Documents &documents, const QJsonObject &params);
QJsonValue references(Documents &documents, const QJsonObject &params);
QJsonValue codeActions(Documents &documents, const QJsonObject &params);

// A protocol position as the language's line (counted from 1), where that
// line begins in the text, and the column in it.
struct LinePlace {
    int line;
    int lineStart;
    int column;
};
LinePlace linePlace(const OpenDocument &document, Position position);

// The document a request names; throws BadParams when it is not open.
OpenDocument &openDocument(Documents &documents, const QJsonObject &params);

} // namespace kvc::lsp
