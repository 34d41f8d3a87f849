#include "document.h"
#include "nativepath.h"

#include <QFile>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

namespace {

QString osError(int error, const QString &path)
{
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

// Owns an iconv descriptor.
class Converter
{
public:
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return cd; }

private:
    iconv_t cd;
};

QString unknownEncoding(const QString &encoding)
{
    return QStringLiteral("unknown encoding: '%1'").arg(encoding);
}

// Reads a whole descriptor; errno tells why when it fails.
bool readAll(int fd, QByteArray &bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, int(n));
    }
}

QString normaliseLineBreaks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            result += QLatin1Char('\n');
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString charName(char32_t c)
{
    if (c < 0x80 && c >= 0x20)
        return QString(QChar(char16_t(c)));
    if (c <= 0xff)
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    if (c <= 0xffff)
        return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

} // namespace

EncodeResult encodeDocument(const QString &text)
{
    const QString encoding = documentEncoding();
    const QByteArray codeset = encoding.toLatin1();
    EncodeResult result;
    // Code points in machine order; a lone surrogate stays itself and is
    // refused by the converter like any character it cannot represent.
    QVector<uint> points;
    points.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points << QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else {
            points << c.unicode();
        }
    }
    Converter converter(codeset.constData(), "WCHAR_T");
    if (!converter.valid()) {
        result.error = unknownEncoding(encoding);
        return result;
    }
    static_assert(sizeof(wchar_t) == 4, "glibc's wchar_t holds one code point");
    std::vector<wchar_t> wide(points.begin(), points.end());
    char *in = reinterpret_cast<char *>(wide.data());
    std::size_t inLeft = wide.size() * sizeof(wchar_t);
    QByteArray out;
    out.resize(int(wide.size()) * 4 + 16);
    char *outPtr = out.data();
    std::size_t outLeft = std::size_t(out.size());
    while (inLeft > 0) {
        if (iconv(converter.handle(), &in, &inLeft, &outPtr, &outLeft) != std::size_t(-1))
            continue;
        if (errno == E2BIG) {
            const std::ptrdiff_t used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = std::size_t(out.size()) - std::size_t(used);
            continue;
        }
        const std::size_t index = std::size_t(reinterpret_cast<wchar_t *>(in) - wide.data());
        result.error = QStringLiteral("'%1' codec can't encode character '%2' in position %3: "
                                      "character not representable in this encoding")
                           .arg(encoding, charName(char32_t(wide[index])))
                           .arg(index);
        return result;
    }
    // Close any shift state the encoding may need.
    if (iconv(converter.handle(), nullptr, nullptr, &outPtr, &outLeft) == std::size_t(-1)) {
        result.error = QStringLiteral("'%1' codec can't encode the text").arg(encoding);
        return result;
    }
    out.resize(int(outPtr - out.data()));
    result.ok = true;
    result.bytes = out;
    return result;
}

QString documentEncoding()
{
    const char *codeset = nl_langinfo(CODESET);
    const QString name = QString::fromLatin1(codeset ? codeset : "");
    // The C and POSIX locales of a minimal system say plain ASCII; read and
    // write UTF-8 there, as current tools do.
    if (name.isEmpty() || name == QLatin1String("ANSI_X3.4-1968")
        || name == QLatin1String("ASCII") || name == QLatin1String("US-ASCII"))
        return QStringLiteral("UTF-8");
    return name;
}

ReadResult decodeDocument(const QByteArray &bytes)
{
    ReadResult result;
    const QString encoding = documentEncoding();
    Converter converter("WCHAR_T", encoding.toLatin1().constData());
    if (!converter.valid()) {
        result.error = unknownEncoding(encoding);
        return result;
    }
    std::vector<wchar_t> wide(std::size_t(bytes.size()) + 1);
    char *in = const_cast<char *>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char *out = reinterpret_cast<char *>(wide.data());
    std::size_t outLeft = wide.size() * sizeof(wchar_t);
    if (iconv(converter.handle(), &in, &inLeft, &out, &outLeft) == std::size_t(-1)) {
        const std::size_t position = std::size_t(in - bytes.constData());
        const int error = errno;
        const QString reason = error == EINVAL ? QStringLiteral("unexpected end of data")
                                               : QStringLiteral("invalid byte sequence");
        result.error = QStringLiteral("'%1' codec can't decode byte 0x%2 in position %3: %4")
                           .arg(encoding)
                           .arg(uint(uchar(bytes.at(int(position)))), 2, 16, QLatin1Char('0'))
                           .arg(position)
                           .arg(reason);
        return result;
    }
    const std::size_t count = std::size_t(reinterpret_cast<wchar_t *>(out) - wide.data());
    QString text;
    text.reserve(int(count));
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = char32_t(wide[i]);
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(char16_t(c));
        }
    }
    result.ok = true;
    result.text = normaliseLineBreaks(text);
    return result;
}

ReadResult readDocument(const QString &path)
{
    const QByteArray local = nativePath(path);
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReadResult result;
        result.error = osError(errno, path);
        return result;
    }
    QByteArray bytes;
    const bool read = readAll(fd, bytes);
    const int error = errno;
    ::close(fd);
    if (!read) {
        ReadResult result;
        result.error = osError(error, path);
        return result;
    }
    return decodeDocument(bytes);
}

ReadResult readStandardInput()
{
    QByteArray bytes;
    if (!readAll(STDIN_FILENO, bytes)) {
        ReadResult result;
        result.error = osError(errno, QStringLiteral("<stdin>"));
        return result;
    }
    return decodeDocument(bytes);
}

QString withKvcExtension(const QString &path)
{
    if (path.endsWith(QLatin1String(".kvc"), Qt::CaseSensitive))
        return path;
    return path + QLatin1String(".kvc");
}

QString baseName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString editorPlainText(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        switch (c.unicode()) {
        case 0x2028: case 0x2029: case 0xfdd0: case 0xfdd1:
            c = QLatin1Char('\n');
            break;
        case 0x00a0:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace kvc
