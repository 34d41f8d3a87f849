#pragma once

#include "decoding.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace kvc {

// The most a document may hold: 64 MiB. A configuration for every device of
// a network is a few hundred kilobytes, and a million route lines about 30 MB;
// the text of 64 MiB takes 128 MiB as a QString and some 2 GB in the editor
// pane, so anything larger is refused before it is read, and anything that
// grows past it while it is read (a device, a pipe, a file being written)
// is refused as soon as it does.
constexpr qint64 MaxDocumentBytes = qint64(64) * 1024 * 1024;

struct ReadOptions {
    qint64 maxBytes = MaxDocumentBytes;
    // The window reads regular files only, so that Open never waits on a
    // FIFO, a device or a socket. kvc reads pipes and devices as Unix tools
    // do, within the same bound.
    bool acceptStreams = false;
};

// Reads and decodes a whole document. Failures, in one form:
//   [Errno 2] No such file or directory: 'show.kvc'
//   [Errno 21] Is a directory: 'configs'
//   Not a regular file: '/tmp/fifo'
//   File too large: 'big.kvc' holds more than 64 MiB, the most a document may hold
//   'UTF-8' codec can't decode byte 0xff in position 3: invalid byte sequence
ReadResult readDocument(const QString &path, const ReadOptions &options = ReadOptions());

// Standard input read to its end within the bound and decoded; a failed read
// (standard input closed, or a directory) is reported as for a file named <stdin>.
ReadResult readStandardInput(qint64 maxBytes = MaxDocumentBytes);

// The same reads handing the text on piece by piece, in order, as it is
// decoded, for a reader that never needs it whole (the result's text then
// stays empty). The verdict is the same: a failure may come after pieces.
using TextSink = std::function<void(QStringView piece)>;
ReadResult readDocument(const QString &path, const ReadOptions &options, const TextSink &sink);
ReadResult readStandardInput(qint64 maxBytes, const TextSink &sink);

} // namespace kvc
