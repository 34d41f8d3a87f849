#pragma once

#include "linetokens.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>
#include <functional>

class QPalette;

// Colours the configuration language: comments, device IDs, arrows, sensor
// and action names, mapping values and ID ranges, each in its own colour,
// with a wavy underline under names that are not in the vocabulary and
// numbers out of their range.
class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit Highlighter(QObject *parent = nullptr);

    // Colours `document` while it stays below `limit` characters. A larger
    // text, typically a file just opened, is left plain: colouring it would
    // lay out every line of it at once, and that is what makes opening
    // large files slow. Colouring comes back once the text is small again.
    void follow(QTextDocument *document, int limit = DefaultLimit);
    static constexpr int DefaultLimit = 500'000;
    // Where the size of the followed document comes from, when it is not the
    // document's own: a text still being loaded counts with its whole size,
    // so that its first piece is not coloured and then left so.
    void setSizeSource(std::function<int()> characters) { sizeSource = std::move(characters); }
    // Whether the followed document is being coloured.
    bool isActive() const { return active; }

    // Picks the colours for a light or a dark palette and colours again.
    void setPalette(const QPalette &palette);

    // The format given to a token of that kind; a name that is not in the
    // vocabulary, or a number out of its range, gets the same colour with a
    // wavy red underline, and a number that Verify takes although it names
    // no device an amber one.
    QTextCharFormat format(kvc::TokenKind kind, bool known = true, bool doubtful = false) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    void sizeChanged();
    void attach();
    int size() const;

    QTextDocument *followed = nullptr;
    QObject *watcher = nullptr;
    std::function<int()> sizeSource;
    int limit = DefaultLimit;
    bool active = false;
    std::array<QTextCharFormat, 7> formats;
    QColor unknownUnderline;
    QColor doubtfulUnderline;
};
