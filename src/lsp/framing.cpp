#include "framing.h"

#include <QList>

namespace kvc::lsp {

namespace {

const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");

// The Content-Length of a header block, or -1. Header names are matched
// without regard to case; Content-Type is allowed and ignored.
qint64 contentLength(const QByteArray &header)
{
    qint64 length = -1;
    const QList<QByteArray> fields = header.split('\n');
    for (QByteArray field : fields) {
        field = field.trimmed();
        if (field.isEmpty())
            continue;
        const int colon = field.indexOf(':');
        if (colon <= 0)
            return -1;
        if (field.left(colon).trimmed().toLower() != "content-length")
            continue;
        const QByteArray value = field.mid(colon + 1).trimmed();
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        // Digits only: no sign, no blanks inside.
        for (char c : value) {
            if (c < '0' || c > '9')
                ok = false;
        }
        if (!ok || parsed < 0 || length >= 0)
            return -1;
        length = parsed;
    }
    return length;
}

} // namespace

void FrameReader::feed(const char *data, qint64 size)
{
    if (skipping > 0) {
        const qint64 skipped = std::min(skipping, size);
        skipping -= skipped;
        data += skipped;
        size -= skipped;
    }
    if (size > 0)
        buffer.append(data, int(size));
    parse();
}

void FrameReader::parse()
{
    for (;;) {
        if (skipping > 0) {
            const qint64 skipped = std::min<qint64>(skipping, buffer.size());
            buffer.remove(0, int(skipped));
            skipping -= skipped;
            if (skipping > 0)
                return;
        }
        if (bodyLength < 0) {
            const int end = buffer.indexOf(HeaderEnd);
            if (end < 0) {
                if (buffer.size() > MaxHeaderBytes) {
                    // No header ends here: what came is dropped, and the
                    // next bytes are read as a new header.
                    frames.push_back({Frame::BadHeader, {}});
                    buffer.clear();
                }
                return;
            }
            const qint64 length = contentLength(buffer.left(end));
            buffer.remove(0, end + HeaderEnd.size());
            if (length < 0) {
                frames.push_back({Frame::BadHeader, {}});
                continue;
            }
            if (length > MaxBodyBytes) {
                frames.push_back({Frame::TooLarge, {}});
                skipping = length;
                continue;
            }
            bodyLength = length;
        }
        if (buffer.size() < bodyLength)
            return;
        frames.push_back({Frame::Body, buffer.left(int(bodyLength))});
        buffer.remove(0, int(bodyLength));
        bodyLength = -1;
    }
}

Frame FrameReader::takeFrame()
{
    Frame frame = std::move(frames.front());
    frames.pop_front();
    return frame;
}

QByteArray framed(const QByteArray &body)
{
    return QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size())
           + HeaderEnd + body;
}

} // namespace kvc::lsp
