#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kvc {

struct ReadResult {
    bool ok = false;
    QString text;  // LF, CR and CR LF all turned into LF
    QString error; // set when !ok
};

// Turns the bytes of a document into its text in the locale's encoding,
// strictly, a piece at a time, so that a file is decoded while it is read and
// its bytes are never held beside its text. Accepted is text and nothing else:
// a byte sequence the encoding does not define, and a NUL character (which no
// text document holds; UTF-16 files and binary data do), fail the whole read.
// In UTF-8 only the well-formed sequences count: no overlong forms, no
// surrogates, nothing above U+10FFFF. The failure names the first byte of the
// offending sequence and its position in the file:
//   'UTF-8' codec can't decode byte 0xf4 in position 2: invalid byte sequence
class DocumentDecoder
{
public:
    // `expectedBytes` sizes the text once when the length is known.
    explicit DocumentDecoder(qint64 expectedBytes = 0);

    // False once the bytes so far cannot be text; error() says why.
    bool feed(const char *data, qint64 size);
    // The end of the bytes: false when they stop inside a character.
    bool finish();

    const QString &error() const { return failure; }
    // The text after a successful finish(), handed over.
    QString takeText();
    // For a reader that takes the text piece by piece: what is decoded so
    // far, and forgetting it, so that the room is used again for the next.
    QStringView decoded() const { return QStringView(text.constData(), used); }
    void clearDecoded() { used = 0; }

private:
    bool feedUtf8(const unsigned char *data, qint64 size);
    bool fail(unsigned char byte, qint64 position, const QString &reason);
    void reserveMore(qint64 size);

    QString encoding;
    bool utf8 = true;
    QString text;
    qint64 used = 0;      // characters of `text` written so far
    qint64 consumed = 0;  // bytes taken before the current piece
    bool afterCr = false; // the last character was a CR, so an LF now is part of it
    unsigned char pending[4] = {};
    int pendingCount = 0; // bytes of a character cut by the end of a piece
    QByteArray bytes;     // other encodings: decoded at the end in one go
    QString failure;
};

// Decodes bytes already in memory as DocumentDecoder does.
ReadResult decodeDocument(const QByteArray &bytes);

} // namespace kvc
