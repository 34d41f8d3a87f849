#pragma once

#include <QByteArray>
#include <QString>

// Reading and decoding live in reading.h and decoding.h, saving, with what it
// promises, in save.h.
#include "reading.h"
#include "save.h"

namespace kvc {

// Reading and writing document files in the locale's text encoding, strictly:
// a byte sequence the encoding cannot decode, or a character it cannot
// encode, fails the whole read or write and nothing is substituted.
// Failure texts follow one form, for the critical box and the command line:
//   [Errno 2] No such file or directory: 'show.kvc'
//   'UTF-8' codec can't decode byte 0xff in position 3: invalid byte sequence

// The codeset documents are read and written in: the locale's
// (nl_langinfo(CODESET)), with plain ASCII taken as UTF-8.
QString documentEncoding();

// The text in the document encoding, strictly; on failure `bytes` is empty
// and `error` says which character could not be encoded where.
struct EncodeResult {
    bool ok = false;
    QByteArray bytes;
    QString error;
};
EncodeResult encodeDocument(const QString &text);

// The path a document is written to: ".kvc" appended unless the path already
// ends in exactly ".kvc" (case-sensitive), so notes.txt becomes notes.txt.kvc.
QString withKvcExtension(const QString &path);

// The part of a path after its last slash.
QString baseName(const QString &path);

// The text as the editor pane hands it back after it was loaded there:
// paragraph and line separators become LF, no-break spaces plain spaces.
QString editorPlainText(QString text);
// The same for a piece of a text: the piece itself when nothing changes
// (most texts), otherwise its changed copy, made in `room`, which keeps its
// size from call to call.
QStringView editorPlainText(QStringView text, QString &room);

} // namespace kvc
