#include "document.h"
#include "nativepath.h"

#include <QFile>
#include <QVector>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {

namespace {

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

bool hasLoneSurrogate(const QString &text)
{
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    for (; c != end; ++c) {
        if (!c->isSurrogate())
            continue;
        if (!c->isHighSurrogate() || c + 1 == end || !(c + 1)->isLowSurrogate())
            return true;
        ++c;
    }
    return false;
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
    // In UTF-8 every character but a lone surrogate has its bytes, and Qt's
    // encoder gives exactly those, without the code-point copies below.
    if (encoding == QLatin1String("UTF-8") && !hasLoneSurrogate(text)) {
        result.ok = true;
        result.bytes = text.toUtf8();
        return result;
    }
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
    if (name.isEmpty() || name == QLatin1String("ANSI_X3.4-1968") || name == QLatin1String("ASCII")
        || name == QLatin1String("US-ASCII"))
        return QStringLiteral("UTF-8");
    return name;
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

namespace {

QChar editorCharacter(QChar c)
{
    switch (c.unicode()) {
    case 0x2028:
    case 0x2029:
    case 0xfdd0:
    case 0xfdd1:
        return QLatin1Char('\n');
    case 0x00a0:
        return QLatin1Char(' ');
    default:
        return c;
    }
}

// The first character the editor changes, or `end`. Characters below
// U+00A0 are never changed, so most of a text is passed over in that test.
const QChar *firstEditorChange(const QChar *begin, const QChar *end)
{
    // Four characters at a time while they are all ASCII.
    const QChar *c = begin;
    while (end - c >= 4) {
        quint64 word;
        std::memcpy(&word, c, sizeof word);
        if ((word & 0xff80ff80ff80ff80ULL) != 0)
            break;
        c += 4;
    }
    for (; c != end; ++c) {
        if (c->unicode() >= 0xa0 && editorCharacter(*c) != *c)
            return c;
    }
    return end;
}

// A CR and the separator after it are two line breaks, in the editor and in
// a file read from disk (where the CR becomes LF first). Once the separator is
// LF the pair would read as one CR LF break: the CR becomes LF as well.
void keepTwoBreaks(QChar *data, int at, QChar before)
{
    if (at > 0 && before != data[at] && data[at] == QLatin1Char('\n')
        && data[at - 1] == QLatin1Char('\r'))
        data[at - 1] = QLatin1Char('\n');
}

} // namespace

QString editorPlainText(QString text)
{
    // Most texts hold none of these characters and are handed back as they
    // came, without a copy.
    const QChar *const begin = text.constData();
    const QChar *const first = firstEditorChange(begin, begin + text.size());
    if (first == begin + text.size())
        return text;
    const int from = int(first - begin);
    QChar *data = text.data();
    for (int i = from; i < text.size(); ++i) {
        const QChar before = data[i];
        data[i] = editorCharacter(before);
        keepTwoBreaks(data, i, before);
    }
    return text;
}

QStringView editorPlainText(QStringView text, QString &room)
{
    const QChar *const begin = text.data();
    const QChar *const end = begin + text.size();
    const QChar *const first = firstEditorChange(begin, end);
    if (first == end)
        return text;
    room.resize(int(text.size()));
    QChar *data = room.data();
    std::copy(begin, first, data);
    for (const QChar *c = first; c != end; ++c) {
        data[c - begin] = editorCharacter(*c);
        keepTwoBreaks(data, int(c - begin), *c);
    }
    return room;
}

} // namespace kvc
