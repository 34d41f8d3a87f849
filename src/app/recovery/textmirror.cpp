#include "textmirror.h"

#include "document.h"

#include <QTextCursor>
#include <QTextDocument>

TextMirror::TextMirror(QTextDocument *document)
    : QObject(document),
      document(document),
      mirror(document->toPlainText()),
      valid(true),
      // A text already there came in unseen.
      otherBreaks(!mirror.isEmpty())
{
    connect(document, &QTextDocument::contentsChange, this, &TextMirror::changed);
}

namespace {

// Characters that become a line feed in the plain text, or turn the one
// after them into one, without ending a block; a line feed itself never
// stands in a block, but were one ever to, it would count here as well.
bool breaksWithinBlock(const QString &piece)
{
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0xfdd0 || u == 0xfdd1)
            return true;
    }
    return false;
}

} // namespace

bool TextMirror::blockText(QString &text)
{
    if (!valid || otherBreaks)
        return false;
    text = mirror;
    return true;
}

QString TextMirror::text()
{
    if (!valid) {
        mirror = document->toPlainText();
        valid = true;
        // What the lost pieces held is not known.
        otherBreaks = true;
    }
    return mirror;
}

void TextMirror::changed(int position, int removed, int added)
{
    // A whole new text counts the document's closing paragraph in the
    // numbers (removed, then added), which the plain text does not hold.
    const int length = document->characterCount() - 1;
    if (position == 0 && added >= length) {
        // The whole text came in this piece: the mirror starts again from
        // it, even one that had lost track, and what the old text held no
        // longer counts.
        mirror.clear();
        removed = 0;
        valid = true;
        otherBreaks = false;
    }
    if (!valid)
        return;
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
        const QString selected = cursor.selectedText();
        otherBreaks = otherBreaks || breaksWithinBlock(selected);
        // Paragraph separators and no-break spaces as toPlainText gives them.
        piece = kvc::editorPlainText(selected);
    }
    if (removed != added || QStringView(mirror).mid(position, removed) != piece)
        mirror.replace(position, removed, piece);
    valid = mirror.size() == length;
}
