#include "framing.h"

#include <QList>

#include <algorithm>

namespace kvc::lsp {

namespace {

const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");

// The Content-Length values of a header block, in the order given; empty
// when a field is malformed or no Content-Length is there. Header names are
// matched without regard to case; Content-Type is allowed and ignored.
std::vector<qint64> contentLengths(const QByteArray &header)
{
    std::vector<qint64> lengths;
    const QList<QByteArray> fields = header.split('\n');
    for (QByteArray field : fields) {
        field = field.trimmed();
        if (field.isEmpty())
            continue;
        const int colon = field.indexOf(':');
        if (colon <= 0)
            return {};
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
        if (!ok || parsed < 0)
            return {};
        lengths.push_back(parsed);
    }
    return lengths;
}

// Whether a header begins at `at`: the protocol's header fields all begin
// so, a message body never does.
bool headerBeginsAt(const QByteArray &buffer, qint64 at)
{
    static const QByteArray prefix = QByteArrayLiteral("content-");
    if (buffer.size() - at < prefix.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        char c = buffer.at(int(at) + i);
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix.at(i))
            return false;
    }
    return true;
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
        if (!candidates.empty()) {
            // The first length after which a header begins is the body's;
            // to tell, the bytes after each shorter one must have come.
            qint64 chosen = -1;
            for (qint64 candidate : candidates) {
                if (headerBeginsAt(buffer, candidate)) {
                    chosen = candidate;
                    break;
                }
                if (buffer.size() < candidate + 8)
                    return;
            }
            // No header after any of them: the shortest is passed over, and
            // whatever follows is read as a header.
            skipping = chosen >= 0 ? chosen : candidates.front();
            candidates.clear();
            continue;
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
            std::vector<qint64> lengths = contentLengths(buffer.left(end));
            buffer.remove(0, end + HeaderEnd.size());
            if (lengths.empty()) {
                frames.push_back({Frame::BadHeader, {}});
                continue;
            }
            if (lengths.size() > 1) {
                frames.push_back({Frame::TwoLengths, {}});
                std::sort(lengths.begin(), lengths.end());
                lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
                if (lengths.size() == 1) {
                    skipping = lengths.front();
                } else {
                    for (qint64 candidate : lengths) {
                        if (candidate <= MaxBodyBytes)
                            candidates.push_back(candidate);
                    }
                    // None small enough to wait for: the smallest is passed over.
                    if (candidates.empty())
                        skipping = lengths.front();
                }
                continue;
            }
            const qint64 length = lengths.front();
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
    return QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size()) + HeaderEnd
           + body;
}

} // namespace kvc::lsp
