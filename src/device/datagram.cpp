#include "datagram.h"

#include <lo/lo.h>

#include <cstring>
#include <memory>

namespace kvc {

namespace {

struct MessageFree {
    void operator()(lo_message message) const { lo_message_free(message); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;

QString liblosReason(int code)
{
    switch (code) {
    case LO_ENOPATH:
        return QStringLiteral("no OSC address");
    case LO_EINVALIDPATH:
        return QStringLiteral("the OSC address is not a padded string");
    case LO_ENOTYPE:
        return QStringLiteral("no type tags");
    case LO_EBADTYPE:
        return QStringLiteral("the type tags do not begin with a comma");
    case LO_EINVALIDTYPE:
        return QStringLiteral("the type tags are not a padded string");
    case LO_ESIZE:
        return QStringLiteral("bytes left after the last argument");
    case LO_EINVALIDARG:
        return QStringLiteral("truncated or invalid argument for its type tag");
    case LO_ETERM:
        return QStringLiteral("a string without its closing NUL");
    case LO_EPAD:
        return QStringLiteral("a string not padded with NULs to a multiple of 4 bytes");
    default:
        return QStringLiteral("liblo error %1").arg(code);
    }
}

// How much of a long sent text, and how many arguments, a line shows; the
// rest is counted.
constexpr int ShownBytes = 64;
constexpr int ShownArguments = 16;

// One sent character on a console line: printable ASCII as it is, anything
// else (a line break, an escape, a C1 control) as \xNN with its whole
// value, so no datagram can forge a line or steer the terminal.
QString printableCharacter(quint32 value)
{
    if (value >= 0x20 && value < 0x7f && value != '\\')
        return QString(QLatin1Char(char(value)));
    return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
}

// Sent text shown on one console line, each byte as printableCharacter()
// shows it, a long one cut, saying how long it was.
QString printable(const QByteArray &text)
{
    QString shown;
    for (const char c : text.left(ShownBytes))
        shown += printableCharacter(static_cast<unsigned char>(c));
    if (text.size() > ShownBytes)
        shown += QStringLiteral("... (%1 bytes)").arg(text.size());
    return shown;
}

// liblo's argument pointers are only 4-byte aligned inside the message, so
// values are copied out rather than read through its lo_arg union.
template <typename T>
T argumentValue(const lo_arg *arg)
{
    T value;
    std::memcpy(&value, arg, sizeof value);
    return value;
}

QString argumentText(char type, const lo_arg *arg)
{
    switch (type) {
    case LO_INT32:
        return QString::number(argumentValue<std::int32_t>(arg));
    case LO_INT64:
        return QString::number(qlonglong(argumentValue<std::int64_t>(arg)));
    case LO_FLOAT:
        return QString::number(double(argumentValue<float>(arg)));
    case LO_DOUBLE:
        return QString::number(argumentValue<double>(arg));
    case LO_STRING:
    case LO_SYMBOL:
        return QLatin1Char('"') + printable(QByteArray(reinterpret_cast<const char *>(arg)))
               + QLatin1Char('"');
    case LO_CHAR:
        return QLatin1Char('\'') + printableCharacter(argumentValue<quint32>(arg))
               + QLatin1Char('\'');
    case LO_TRUE:
        return QStringLiteral("true");
    case LO_FALSE:
        return QStringLiteral("false");
    case LO_NIL:
        return QStringLiteral("nil");
    case LO_INFINITUM:
        return QStringLiteral("infinitum");
    case LO_BLOB:
        return QStringLiteral("blob");
    default:
        return QLatin1Char('(') + printableCharacter(static_cast<unsigned char>(type))
               + QLatin1Char(')');
    }
}

DecodedDatagram faulty(const QString &fault)
{
    DecodedDatagram decoded;
    decoded.fault = fault;
    return decoded;
}

} // namespace

DecodedDatagram decodeDatagram(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return faulty(QStringLiteral("empty datagram"));
    if (bytes.startsWith("#bundle"))
        return faulty(QStringLiteral("an OSC bundle, not a message"));
    if (bytes.size() % 4 != 0)
        return faulty(QStringLiteral("%1 bytes, not a multiple of 4").arg(bytes.size()));

    // liblo wants a writable buffer and copies what it keeps.
    QByteArray copy = bytes;
    int result = 0;
    MessagePtr message(lo_message_deserialise(copy.data(), std::size_t(copy.size()), &result));
    if (!message)
        return faulty(liblosReason(result));

    DecodedDatagram decoded;
    decoded.path = QByteArray(copy.constData());
    decoded.shownPath = printable(decoded.path);
    const char *types = lo_message_get_types(message.get());
    decoded.tags = QByteArray(",") + QByteArray(types ? types : "");
    decoded.shownTags = printable(decoded.tags);
    const std::size_t used = lo_message_length(message.get(), decoded.path.constData());
    if (used != std::size_t(bytes.size()))
        return faulty(QStringLiteral("%1 bytes after the last argument")
                          .arg(qlonglong(bytes.size()) - qlonglong(used)));

    const int count = lo_message_get_argc(message.get());
    lo_arg **argv = lo_message_get_argv(message.get());
    bool allInts = true;
    for (int i = 0; i < count; ++i) {
        const char type = types[i];
        // A message of thousands of arguments is shown by its first ones.
        if (i < ShownArguments)
            decoded.arguments << argumentText(type, argv[i]);
        else if (i == ShownArguments)
            decoded.arguments << QStringLiteral("... (%1 arguments)").arg(count);
        if (type == LO_INT32)
            decoded.ints.push_back(argumentValue<std::int32_t>(argv[i]));
        else
            allInts = false;
    }
    if (!allInts)
        decoded.ints.clear();
    decoded.ok = true;
    return decoded;
}

} // namespace kvc
