#include "reading.h"

#include "nativepath.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

namespace {

// A piece of 64 KiB decodes to 128 KiB of text, which stays in the cache
// while a reader taking pieces goes through it.
constexpr std::size_t BufferBytes = 64 * 1024;

QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

ReadResult failure(const QString &error)
{
    ReadResult result;
    result.error = error;
    return result;
}

ReadResult tooLarge(const QString &name, qint64 maxBytes)
{
    return failure(QStringLiteral("File too large: '%1' holds more than %2, the most a document "
                                  "may hold")
                       .arg(name, sizeText(maxBytes)));
}

// Reads a descriptor to its end, decoding as it goes, and stops as soon as
// more than `maxBytes` have come.
ReadResult readDescriptor(int fd, const QString &name, qint64 expectedBytes, qint64 maxBytes,
                          const TextSink &sink)
{
    // A reader taking pieces needs room for one piece only.
    DocumentDecoder decoder(sink ? 0 : expectedBytes);
    auto handOn = [&decoder, &sink] {
        if (!sink)
            return;
        const QStringView piece = decoder.decoded();
        if (!piece.isEmpty())
            sink(piece);
        decoder.clearDecoded();
    };
    const std::unique_ptr<char[]> buffer(new char[BufferBytes]);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), BufferBytes);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(osError(errno, name));
        }
        total += n;
        if (total > maxBytes)
            return tooLarge(name, maxBytes);
        if (!decoder.feed(buffer.get(), n))
            return failure(decoder.error());
        handOn();
    }
    if (!decoder.finish())
        return failure(decoder.error());
    handOn();
    ReadResult result;
    result.ok = true;
    result.text = decoder.takeText();
    return result;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

} // namespace

ReadResult readDocument(const QString &path, const ReadOptions &options)
{
    return readDocument(path, options, TextSink());
}

ReadResult readStandardInput(qint64 maxBytes)
{
    return readStandardInput(maxBytes, TextSink());
}

ReadResult readDocument(const QString &path, const ReadOptions &options, const TextSink &sink)
{
    const QByteArray local = nativePath(path);
    // Look before opening: opening a device may act on it (a tape rewinds),
    // and opening a socket fails with a message that names no reason.
    struct stat info {};
    if (!options.acceptStreams && ::stat(local.constData(), &info) == 0 && !S_ISREG(info.st_mode)
        && !S_ISDIR(info.st_mode))
        return failure(QStringLiteral("Not a regular file: '%1'").arg(path));

    // The window opens without waiting, so that a FIFO without a writer,
    // swapped in after the look above, cannot hold it; kvc waits for the
    // writer of a FIFO as any Unix tool does.
    const int flags = O_RDONLY | O_CLOEXEC | (options.acceptStreams ? 0 : O_NONBLOCK);
    const Descriptor file(::open(local.constData(), flags));
    if (file.fd < 0)
        return failure(osError(errno, path));
    if (::fstat(file.fd, &info) != 0)
        return failure(osError(errno, path));
    if (S_ISDIR(info.st_mode))
        return failure(osError(EISDIR, path));
    if (!S_ISREG(info.st_mode) && !options.acceptStreams)
        return failure(QStringLiteral("Not a regular file: '%1'").arg(path));
    const qint64 size = S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;
    if (size > options.maxBytes)
        return tooLarge(path, options.maxBytes);
    return readDescriptor(file.fd, path, size, options.maxBytes, sink);
}

ReadResult readStandardInput(qint64 maxBytes, const TextSink &sink)
{
    const QString name = QStringLiteral("<stdin>");
    struct stat info {};
    qint64 size = 0;
    if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        // Only what is left after the current offset will be read.
        const off_t offset = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        size = qint64(info.st_size) - (offset > 0 ? qint64(offset) : 0);
        if (size > maxBytes)
            return tooLarge(name, maxBytes);
    }
    return readDescriptor(STDIN_FILENO, name, size, maxBytes, sink);
}

} // namespace kvc
