#pragma once

#include "verifier.h"

#include <QString>

// A configuration file read as the window's Open reads it ("-" is standard
// input) and handed to the verifier as the editor pane would hand it over.
struct LoadedConfiguration {
    bool ok = false;
    QString text;
    QString error;
};
LoadedConfiguration loadConfiguration(const QString &path);

class JsonWriter;

// The version of the documents that --format=json writes; a new version
// only when a field changes its meaning or goes away, never for a new one.
constexpr int JsonFormatVersion = 1;

// How output names a file: standard input ("-") as compilers name it.
QString shownFileName(const QString &path);

// A run's console lines and its error (if any) as JSON members: "console"
// (or the key given) and "errors".
void writeJsonLines(JsonWriter &json, const char *key, const QStringList &lines);
void writeJsonErrors(JsonWriter &json, const kvc::Verification &result);
