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

private:
    void changed(int position, int removed, int added);

    QTextDocument *document;
    QString mirror;
    bool valid = false;
};
