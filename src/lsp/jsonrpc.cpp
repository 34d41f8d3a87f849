/*
 * Builds the JSON objects of JSON-RPC 2.0 messages and checks whether a byte text is well-formed
 * JSON. The builders only assemble what they are given. The check runs a cursor once over the
 * bytes: shape() keeps track of nesting and of what may come next, and hands each scalar and name
 * to a helper that moves the cursor past it. The first error ends the reading, and strictJsonShape
 * returns the outermost value's shape along with the message.
 */
#include "jsonrpc.h"

#include <cstring>
#include <vector>

namespace kvc::lsp {

QJsonObject resultResponse(const QJsonValue &id, const QJsonValue &result)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), result}};
}

QJsonObject errorResponse(const QJsonValue &id, ErrorCode code, const QString &message)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), int(code)},
                                                  {QStringLiteral("message"), message}}}};
}

// Without an id, a JSON-RPC message calls for no answer.
QJsonObject notification(const QString &method, const QJsonValue &params)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), method},
            {QStringLiteral("params"), params}};
}

} // namespace kvc::lsp

namespace kvc::lsp {

namespace {

// Reads one JSON text by its grammar. Qt's own parser lets raw control
// characters and unknown escapes through and refuses scalars at the top;
// this says exactly what the text is before Qt reads it.
class StrictJson
{
public:
    explicit StrictJson(const QByteArray &body)
        : begin(body.constData()), p(begin), end(begin + body.size())
    {
    }

    // Loops with its own stack instead of recursing, so deep nesting uses heap memory and not the
    // call stack. For {"a":[1]} the states go Value, Name, Value, Value, After, After, After.
    JsonShape shape()
    {
        enum { Value, Name, After } state = Value;
        JsonShape top = JsonShape::Invalid;
        std::vector<char> open; // '[' and '{' not yet closed
        for (;;) {
            blanks();
            if (state == Value) {
                if (p == end)
                    return fail("the text ends where a value is expected");
                const char c = *p;
                // The stack is empty here only for the outermost value, so nested ones leave its
                // shape alone.
                if (open.empty())
                    top = c == '{'   ? JsonShape::Object
                          : c == '[' ? JsonShape::Array
                                     : JsonShape::Scalar;
                if (c == '{' || c == '[') {
                    ++p;
                    blanks();
                    // An empty pair is closed here, because the state after an opening bracket
                    // demands a member or a value. A comma leads to the same states, which is why
                    // [1,] fails.
                    if (p < end && *p == (c == '{' ? '}' : ']')) {
                        ++p;
                        state = After;
                    } else {
                        open.push_back(c);
                        state = c == '{' ? Name : Value;
                    }
                    continue;
                }
                if (!(c == '"' ? string() : c == '-' || isDigit(c) ? number() : literal()))
                    return JsonShape::Invalid;
                state = After;
            } else if (state == Name) {
                if (p == end || *p != '"')
                    return fail("a member name is expected");
                if (!string())
                    return JsonShape::Invalid;
                blanks();
                if (p == end || *p != ':')
                    return fail("a colon is expected");
                ++p;
                state = Value;
            } else {
                if (open.empty()) {
                    // Blanks were skipped at the top of the loop, so what is left is a second
                    // value or stray bytes.
                    if (p != end)
                        return fail("more text after the value");
                    return top;
                }
                if (p == end)
                    return fail("the text ends inside an object or array");
                const char close = open.back() == '{' ? '}' : ']';
                if (*p == ',') {
                    ++p;
                    state = open.back() == '{' ? Name : Value;
                } else if (*p == close) {
                    ++p;
                    open.pop_back();
                } else {
                    return fail("a comma or a closing bracket is expected");
                }
            }
        }
    }

    QString failure;

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c)
    {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    JsonShape fail(const char *why)
    {
        // The offset counts from 0 and is where the cursor stopped; an invalid escape is reported
        // at the byte after its backslash.
        failure = QStringLiteral("%1 (byte %2)").arg(QLatin1String(why)).arg(p - begin);
        return JsonShape::Invalid;
    }

    void blanks()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // Matches only the word's own bytes: nullx passes here as null, and shape() then refuses the
    // x.
    bool literal()
    {
        for (const char *word : {"true", "false", "null"}) {
            const qint64 length = qint64(strlen(word));
            if (end - p >= length && memcmp(p, word, size_t(length)) == 0) {
                p += length;
                return true;
            }
        }
        fail("not a JSON value");
        return false;
    }

    bool digits()
    {
        if (p == end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
        return true;
    }

    bool number()
    {
        if (*p == '-')
            ++p;
        // A leading zero stands alone: of 01 only the 0 is taken, and shape() refuses the 1 that
        // follows.
        if (p < end && *p == '0') {
            ++p;
        } else if (!digits()) {
            fail("a malformed number");
            return false;
        }
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) {
                fail("a malformed number");
                return false;
            }
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits()) {
                fail("a malformed number");
                return false;
            }
        }
        return true;
    }

    // One UTF-8 sequence of two to four bytes: no overlong form, no
    // surrogate, nothing above U+10FFFF.
    bool utf8()
    {
        const auto byte = [this](qint64 i) { return uchar(p[i]); };
        const uchar lead = byte(0);
        int length = 0;
        uint lowest = 0;
        uint code = 0;
        // C0 and C1 could only begin overlong forms, and F5 and up only codes above U+10FFFF, so
        // no branch takes them.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (byte(i) & 0x3F);
        }
        // E0 80 AF comes to 0x2F, below 0x800, and is refused as overlong; ED A0 80 comes to
        // 0xD800, a surrogate.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
        return true;
    }

    bool string()
    {
        ++p; // the opening quote
        for (;;) {
            if (p == end) {
                fail("the text ends inside a string");
                return false;
            }
            // Unsigned, because where char is signed a byte from 0x80 up would be negative and
            // count as a control character.
            const uchar c = uchar(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20) {
                fail("a control character inside a string");
                return false;
            }
            if (c == '\\') {
                ++p;
                // strchr also finds the terminating zero of its list, so a zero byte must be ruled
                // out separately.
                if (p < end && strchr("\"\\/bfnrt", *p) != nullptr && *p != '\0') {
                    ++p;
                } else if (p < end && *p == 'u' && end - p >= 5 && isHex(p[1]) && isHex(p[2])
                           && isHex(p[3]) && isHex(p[4])) {
                    p += 5;
                } else {
                    fail("an invalid escape inside a string");
                    return false;
                }
            } else if (c < 0x80) {
                ++p;
            } else if (!utf8()) {
                fail("invalid UTF-8 inside a string");
                return false;
            }
        }
    }

    // Declared in this order because the constructor sets p and end from begin. They point into
    // the caller's bytes, which must outlive the reader.
    const char *begin;
    const char *p;
    const char *end;
};

} // namespace

JsonShape strictJsonShape(const QByteArray &body, QString *error)
{
    StrictJson reader(body);
    const JsonShape shape = reader.shape();
    // Empty when the text is well formed, so a message from an earlier call does not linger.
    if (error != nullptr)
        *error = reader.failure;
    return shape;
}

} // namespace kvc::lsp
