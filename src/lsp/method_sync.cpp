/*
 * Keeps the open documents in step with the client: opening stores a text, changes are applied to
 * it in order, and closing removes it. The three notifications return the uri, so that the caller
 * can schedule or clear its diagnostics. Other requests reach the stored text through
 * openDocument, whose reference is good only while the document stays in the map.
 */
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

namespace kvc::lsp {

OpenDocument &openDocument(Documents &documents, const QJsonObject &params)
{
    const auto found = documents.find(documentUri(params));
    if (found == documents.end())
        throw BadParams{QStringLiteral("the document is not open")};
    return found->second;
}

QString didOpen(Documents &documents, const QJsonObject &params)
{
    const QJsonObject item = objectField(params, QStringLiteral("textDocument"));
    const QString uri = stringField(item, QStringLiteral("uri"));
    QString text = stringField(item, QStringLiteral("text"));
    const int version = item.value(QStringLiteral("version")).toInt();
    // Checked before anything is stored; a text of exactly the maximum size is accepted. Opening a
    // uri that is already open replaces its document.
    if (text.size() > MaxDocumentUnits)
        throw DocumentTooLarge{uri};
    documents[uri] = OpenDocument(std::move(text), version);
    return uri;
}

QString didChange(Documents &documents, const QJsonObject &params)
{
    const QString uri = documentUri(params);
    const auto found = documents.find(uri);
    if (found == documents.end())
        throw BadParams{QStringLiteral("the document is not open")};
    OpenDocument &document = found->second;
    const QJsonValue changes = params.value(QStringLiteral("contentChanges"));
    if (!changes.isArray())
        throw BadParams{QStringLiteral("'contentChanges' must be an array")};
    // Each change applies to the text the one before it left.
    for (const QJsonValue &value : changes.toArray()) {
        if (!value.isObject())
            throw BadParams{QStringLiteral("a content change must be an object")};
        const QJsonObject change = value.toObject();
        QString text = stringField(change, QStringLiteral("text"));
        // Without a range the change is the whole new text. The old version number stays until
        // every change has been applied.
        if (!change.contains(QStringLiteral("range"))) {
            if (text.size() > MaxDocumentUnits)
                throw DocumentTooLarge{uri};
            document.replace(std::move(text), document.version());
            continue;
        }
        const QJsonObject range = objectField(change, QStringLiteral("range"));
        // Looked up anew for each change, because the one before may have moved every later
        // offset. Equal offsets are an insertion.
        const int from = document.index().offsetOf(
            positionFrom(range.value(QStringLiteral("start"))));
        const int to = document.index().offsetOf(positionFrom(range.value(QStringLiteral("end"))));
        if (to < from)
            throw BadParams{QStringLiteral("a change's range ends before it starts")};
        // A throw here or above leaves the earlier changes applied, so the caller must drop the
        // document, as Server::notify does.
        if (!document.edit(from, to, text))
            throw DocumentTooLarge{uri};
    }
    const QJsonObject item = params.value(QStringLiteral("textDocument")).toObject();
    // A missing version keeps the current one.
    document.setVersion(item.value(QStringLiteral("version")).toInt(document.version()));
    return uri;
}

QString didClose(Documents &documents, const QJsonObject &params)
{
    const QString uri = documentUri(params);
    // Erasing a uri that is not open does nothing.
    documents.erase(uri);
    return uri;
}

} // namespace kvc::lsp
