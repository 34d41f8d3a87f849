#pragma once

#include <QObject>
#include <QString>

class QTextDocument;

// The plain text of an editor's document, kept up to date edit by edit, so
// that taking the whole text costs nothing: it is a shared QString. Asking
// the document for it (toPlainText) walks the whole document, about a
// third of a second for 10 MB, which the journal may not hold the window
// for. Should an edit ever not add up (the lengths disagree), the next
// text() asks the document once.
class TextMirror : public QObject
{
    Q_OBJECT

public:
    explicit TextMirror(QTextDocument *document);

    // What document->toPlainText() gives.
    QString text();
    // The same, shared, when each line feed in it ends one of the document's
    // blocks, as in any text typed or read from a file: then it stands for
    // the document's lines as well, and whoever wants both (the live check)
    // needs no copy of its own. False when some line feed stands for
    // something else within a block (a line separator U+2028, or a carriage
    // return before a block's end), which only the document tells apart.
    bool blockText(QString &text);

private:
    void changed(int position, int removed, int added);

    QTextDocument *document;
    QString mirror;
    bool valid = false;
    // Whether a piece that came in since the text was last replaced whole
    // held a character whose line feed ends no block.
    bool otherBreaks = false;
};
