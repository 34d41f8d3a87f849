#include "textmirror.h"

#include "document.h"

#include <QTextCursor>
#include <QTextDocument>

TextMirror::TextMirror(QTextDocument *document)
    : QObject(document), document(document), mirror(document->toPlainText()), valid(true)
{
    connect(document, &QTextDocument::contentsChange, this, &TextMirror::changed);
}

QString TextMirror::text()
{
    if (!valid) {
        mirror = document->toPlainText();
        valid = true;
    }
    return mirror;
}

void TextMirror::changed(int position, int removed, int added)
{
    if (!valid)
        return;
    // A whole new text counts the document's closing paragraph in the
    // numbers (removed, then added), which the plain text does not hold.
    const int length = document->characterCount() - 1;
    removed = qMin(removed, mirror.size() - position);
    added = qMin(added, length - position);
    if (position < 0 || removed < 0 || added < 0) {
        valid = false;
        return;
    }
    QString piece;
    if (added > 0) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        // Paragraph separators and no-break spaces as toPlainText gives them.
        piece = kvc::editorPlainText(cursor.selectedText());
    }
    if (removed != added || QStringView(mirror).mid(position, removed) != piece)
        mirror.replace(position, removed, piece);
    valid = mirror.size() == length;
}
