#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

// One JSON document written as it is made, so that the tables of a large
// configuration never have to be held whole as text. Everything outside
// ASCII is escaped, so the document is the same bytes in every locale and
// valid UTF-8 whatever the file names hold.
class JsonWriter
{
public:
    explicit JsonWriter(std::FILE *stream);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next value in the current object.
    void key(const char *name);

    void value(const QString &text);
    void value(const char *text);
    void value(std::int64_t number);
    void value(int number) { value(std::int64_t(number)); }
    void value(bool flag);
    void null();

    // Ends the document with a line break and writes what is left.
    void finish();

private:
    void beforeValue();
    void string(const QString &text);
    void put(const char *text);
    void put(char c);
    void flushIfLarge();

    std::FILE *stream;
    QByteArray buffer;
    // Per open container: whether a value was written in it yet.
    std::vector<bool> filled;
    bool afterKey = false;
};
