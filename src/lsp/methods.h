#pragma once

#include "documents.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace kvc::lsp {

// The protocol's methods, each answering from the language core. A method
// that meets parameters of the wrong shape throws BadParams.

// A document whose text would be larger than MaxDocumentUnits: refused.
struct DocumentTooLarge {
    QString uri;
};

// textDocument/didOpen, didChange, didClose. Open and change give the uri of
// the document whose diagnostics are now due; close gives it too, and drops
// the document. An empty uri: nothing to publish. Open and change throw
// DocumentTooLarge for a text above the bound.
QString didOpen(Documents &documents, const QJsonObject &params);
QString didChange(Documents &documents, const QJsonObject &params);
QString didClose(Documents &documents, const QJsonObject &params);

// The most diagnostics sent for one document; the rest are counted in one
// more.
constexpr int MaxDiagnostics = 1000;
// A document's problems as a JSON array of diagnostics: the first `limit`,
// then one that counts the rest.
QByteArray diagnosticsArray(const std::vector<Problem> &problems, OpenDocument &document,
                            int limit = MaxDiagnostics);
// The same of `count` problems of which `first` holds the first ones: at
// least the first limit + 1 of them, or all when there are fewer.
QByteArray diagnosticsArray(const std::vector<Problem> &first, std::size_t count,
                            OpenDocument &document, int limit = MaxDiagnostics);
// The whole textDocument/publishDiagnostics notification, ready to send;
// `version` below 0 for none.
QByteArray publishDiagnosticsBody(const QString &uri, int version, const QByteArray &items);
// The response to textDocument/diagnostic: `items` in full, or null for the
// report that nothing changed since the client's `resultId`. `id` is the
// request's id as JSON.
QByteArray documentDiagnosticBody(const QByteArray &id, const QString &resultId,
                                  const QByteArray *items);
// One problem as a diagnostic, and the range it covers.
QJsonObject diagnosticJson(const Problem &problem, OpenDocument &document);
std::pair<Position, Position> problemRange(const Problem &problem, OpenDocument &document);

QJsonValue completion(Documents &documents, const QJsonObject &params);
QJsonValue hover(Documents &documents, const QJsonObject &params);
QJsonValue documentSymbols(Documents &documents, const QJsonObject &params);
QJsonValue definition(Documents &documents, const QJsonObject &params);
QJsonValue references(Documents &documents, const QJsonObject &params);
QJsonValue codeActions(Documents &documents, const QJsonObject &params);
// A device ID everywhere it is that device: prepareRename, rename (which
// throws Refused for a new ID that is taken or no device ID) and the
// highlights of the device under the cursor.
QJsonValue prepareRename(Documents &documents, const QJsonObject &params);
QJsonValue rename(Documents &documents, const QJsonObject &params);
QJsonValue documentHighlight(Documents &documents, const QJsonObject &params);
// Semantic tokens in the window's colour classes, and their legend.
QJsonObject semanticTokensLegend();
QJsonValue semanticTokensFull(Documents &documents, const QJsonObject &params);
QJsonValue semanticTokensRange(Documents &documents, const QJsonObject &params);
// Blocks of comment lines, and runs of lines one device opens.
QJsonValue foldingRanges(Documents &documents, const QJsonObject &params);
// The text with its blanks and comments laid out alike: empty lines in a row
// become one, lines of blanks empty, comments "# text", a route line's
// blanks only before its comment. Lines Verify finds fault with, and lines it
// ignores, stay as written, so that what Verify builds never changes.
QString formatted(const QString &text);
QJsonValue formatting(Documents &documents, const QJsonObject &params);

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
