/*
 * Builds a JSON document in a byte buffer and hands it to writeText in chunks. The begin and end
 * calls push and pop `filled`, from which beforeValue decides where commas go. Callers must pair
 * these calls, give a key before each value in an object, and call finish last, or the buffered
 * rest is never written.
 */
#include "jsonwriter.h"

#include "output.h"

JsonWriter::JsonWriter(std::FILE *stream) : stream(stream) {}

void JsonWriter::beforeValue()
{
    // For {"a":1,"b":2}, key "a" finds the object empty and marks it filled, 1 only clears
    // afterKey, and key "b" puts the comma.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!filled.empty()) {
        if (filled.back())
            put(',');
        filled.back() = true;
    }
}

void JsonWriter::beginObject()
{
    beforeValue();
    put('{');
    filled.push_back(false);
}

void JsonWriter::endObject()
{
    filled.pop_back();
    put('}');
    flushIfLarge();
}

void JsonWriter::beginArray()
{
    beforeValue();
    put('[');
    filled.push_back(false);
}

void JsonWriter::endArray()
{
    filled.pop_back();
    put(']');
    flushIfLarge();
}

void JsonWriter::key(const char *name)
{
    beforeValue();
    string(QString::fromUtf8(name));
    put(':');
    // The value that follows takes no comma of its own.
    afterKey = true;
}

void JsonWriter::value(const QString &text)
{
    beforeValue();
    string(text);
}

void JsonWriter::string(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    put('"');
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            put('\\');
            put(char(unit));
        } else if (unit == u'\n') {
            put("\\n");
        } else if (unit == u'\t') {
            put("\\t");
        } else if (unit == u'\r') {
            put("\\r");
        } else if (unit < 0x20 || unit >= 0x7f) {
            const char escaped[] = {'\\',
                                    'u',
                                    hex[(unit >> 12) & 15],
                                    hex[(unit >> 8) & 15],
                                    hex[(unit >> 4) & 15],
                                    hex[unit & 15],
                                    '\0'};
            put(escaped);
        } else {
            put(char(unit));
        }
    }
    put('"');
}

void JsonWriter::value(const char *text)
{
    value(QString::fromUtf8(text));
}

void JsonWriter::value(std::int64_t number)
{
    beforeValue();
    put(QByteArray::number(qlonglong(number)).constData());
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    put(flag ? "true" : "false");
}

void JsonWriter::null()
{
    beforeValue();
    put("null");
}

void JsonWriter::finish()
{
    put('\n');
    // Lossless, since the buffer holds nothing but ASCII.
    writeText(stream, QString::fromLatin1(buffer));
    buffer.clear();
}

void JsonWriter::put(const char *text)
{
    buffer += text;
}

void JsonWriter::put(char c)
{
    buffer += c;
}

void JsonWriter::flushIfLarge()
{
    // Tested only when a container closes, so a long run of plain values can grow the buffer past
    // 65536 bytes.
    if (buffer.size() < 65536)
        return;
    writeText(stream, QString::fromLatin1(buffer));
    buffer.clear();
}
