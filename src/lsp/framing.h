#pragma once

#include <QByteArray>

#include <deque>
#include <vector>

namespace kvc::lsp {

// The largest message body the server takes. The bound that matters is the
// one on a document's text (64 MiB, as kvc keeps for any file it reads); a
// message that carries such a text may spend six bytes on each of its
// characters (a "\u" escape), so this bound lies above all of them and a
// document is refused for its text, with a message to the user, never for
// the message that brought it.
constexpr qint64 MaxBodyBytes = 6 * 64ll * 1024 * 1024 + 1024 * 1024;
// A header block longer than this is no header: the stream has lost its
// framing.
constexpr int MaxHeaderBytes = 64 * 1024;

// One framed message, or what went wrong while framing one.
struct Frame {
    enum Kind {
        Body,       // a message body, not yet parsed
        BadHeader,  // a header block without a usable Content-Length
        TooLarge,   // a body above MaxBodyBytes, skipped without keeping it
        TwoLengths, // a header with more than one Content-Length, its body skipped
    };
    Kind kind = Body;
    QByteArray body;
};

// Cuts a byte stream into "Content-Length: N\r\n...\r\n\r\n" framed bodies.
// Bytes are fed as they arrive, in pieces cut anywhere; every complete frame
// is queued. A broken header is reported and dropped, and the reader looks
// for the next header after it; an oversized body is reported and skipped
// as it streams past, so that no hostile length makes the server hold it.
// A header with several Content-Length fields is reported, and its body is
// skipped: equal lengths say where the body ends; of conflicting ones, the
// one after which the next header begins does.
class FrameReader
{
public:
    void feed(const char *data, qint64 size);
    bool hasFrame() const { return !frames.empty(); }
    Frame takeFrame();

private:
    void parse();

    QByteArray buffer;
    std::deque<Frame> frames;
    qint64 bodyLength = -1; // the body being read, once its header is complete
    qint64 skipping = 0;    // bytes of a body not taken still to pass over
    // The lengths a header with conflicting Content-Length fields gave,
    // ascending, while it is not yet known which one the body has.
    std::vector<qint64> candidates;
};

// A body framed for sending.
QByteArray framed(const QByteArray &body);

} // namespace kvc::lsp
