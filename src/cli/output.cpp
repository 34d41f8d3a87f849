#include "output.h"

#include "commands.h"
#include "document.h"
#include "nativepath.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

int lostErrno = 0;

bool check(std::FILE *stream, bool ok)
{
    if (stream == stdout && !ok && lostErrno == 0)
        lostErrno = errno ? errno : EIO;
    return ok;
}

} // namespace

bool writeLine(std::FILE *stream, const QString &line)
{
    return writeText(stream, line + QLatin1Char('\n'));
}

bool writeText(std::FILE *stream, const QString &text)
{
    const kvc::EncodeResult encoded = kvc::encodeDocument(text);
    // A file name given as bytes that do not decode is written back as those bytes.
    const QByteArray bytes = encoded.ok ? encoded.bytes : kvc::nativePath(text);
    return writeBytes(stream, bytes.constData(), std::size_t(bytes.size()));
}

bool writeBytes(std::FILE *stream, const char *bytes, std::size_t size)
{
    errno = 0;
    bool ok = std::fwrite(bytes, 1, size, stream) == size;
    // Standard error is unbuffered; standard output is flushed line by line only
    // when it is a terminal, so a failure may also show at the final flush.
    return check(stream, ok && !std::ferror(stream));
}

bool flushOutput()
{
    errno = 0;
    return check(stdout, std::fflush(stdout) == 0 && !std::ferror(stdout));
}

bool outputLost()
{
    return lostErrno != 0;
}

int finishOutput(int status)
{
    flushOutput();
    // A command ended by a signal (128 + its number) keeps that status.
    if (!outputLost() || status >= 128)
        return status;
    const QString reason = QString::fromLocal8Bit(std::strerror(lostErrno));
    std::fprintf(stderr, "kvc: writing standard output failed: %s\n",
                 reason.toLocal8Bit().constData());
    return ExitUsage;
}

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}
