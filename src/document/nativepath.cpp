/*
 * Converts file names between bytes and QString through the locale's codec, and words system
 * errors. pathFromNative tries the whole name first and falls back to decoded pieces with escaped
 * bytes between them; nativePath encodes the runs between escapes and turns each escape into its
 * byte.
 */
#include "nativepath.h"

#include <QTextCodec>

#include <cstring>

namespace kvc {

namespace {

bool isEscapedByte(QChar c)
{
    return c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff;
}

} // namespace

QString pathFromNative(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A codec may decode without complaint yet encode differently, so the bytes must also come
    // back the same.
    if (state.invalidChars == 0 && state.remainingChars == 0
        && codec->fromUnicode(decoded) == bytes)
        return decoded;
    // Decode the longest prefix that round-trips, escape one byte, go on.
    QString path;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.size();
        for (; end > start; --end) {
            const QByteArray piece = bytes.mid(start, end - start);
            QTextCodec::ConverterState pieceState(QTextCodec::ConvertInvalidToNull);
            const QString text = codec->toUnicode(piece.constData(), piece.size(), &pieceState);
            if (pieceState.invalidChars == 0 && pieceState.remainingChars == 0
                && codec->fromUnicode(text) == piece) {
                path += text;
                break;
            }
        }
        // No piece starting here decodes, not even one byte. In UTF-8 the bytes 'a', 0xe9, 'b'
        // become a, U+DCE9, b.
        if (end == start) {
            path += QChar(char16_t(0xdc00 + uchar(bytes.at(start))));
            end = start + 1;
        }
        start = end;
    }
    return path;
}

QByteArray nativePath(const QString &path)
{
    QByteArray bytes;
    int start = 0;
    // The extra round at i == path.size() flushes the run after the last escape.
    for (int i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscapedByte(path.at(i)))
            continue;
        bytes += path.mid(start, i - start).toLocal8Bit();
        if (i < path.size())
            bytes += char(path.at(i).unicode() - 0xdc00);
        start = i + 1;
    }
    return bytes;
}

QString osError(int error, const QString &path)
{
    // Message and path go in through one arg call, so a %1 in a file name is not taken for a
    // placeholder.
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

} // namespace kvc
