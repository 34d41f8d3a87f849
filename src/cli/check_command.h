#pragma once

#include "reading.h"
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

// Reads a configuration ("-" is standard input) a piece at a time, each
// piece as the editor pane would hand it over, so that a large file is never
// held whole. May throw std::bad_alloc.
kvc::ReadResult readInPieces(const QString &path, const kvc::TextSink &add);

// About how many characters a file holds (its size in bytes), or 0 for
// standard input or a file whose size says nothing; a hint for the verifier.
std::size_t expectedCharacters(const QString &path);

struct CheckedFile {
    bool ok = false;
    QString error;
    kvc::Verification result;
};

// Reads, decodes and verifies in one pass, a piece at a time, so that the
// text of a large file is never held whole; the verdict and the output are
// those of loadConfiguration followed by verifyText. A file that fails to
// read fails whole, even after the verifier has met an error. The tables are
// built only for a caller that prints them, and never their line numbers.
CheckedFile checkFile(const QString &path, kvc::TextVerifier::Keep keep);

// `kvc check --all`: every faulty line of one file, and with `warnings` the
// route findings, in line order; in the console form between "Parsing..." and,
// when no line is faulty, "Verified... OK.". Returns the exit status.
class JsonWriter;
struct CheckAllOptions {
    bool gnu = false;
    bool warnings = false;
    // With --format=json: each file as one object of the document's "files".
    JsonWriter *json = nullptr;
};
int checkEveryProblem(const QString &file, const CheckAllOptions &options);

class JsonWriter;

// The version of the documents that --format=json writes; a new version
// only when a field changes its meaning or goes away, never for a new one.
constexpr int JsonFormatVersion = 1;

// How output names a file: standard input ("-") as compilers name it.
QString shownFileName(const QString &path);

// The document of kvc check --format=json around its "files", and the
// overall verdict after them.
void beginJsonCheck(JsonWriter &json);
void endJsonCheck(JsonWriter &json, int status);

// A run's console lines and its error (if any) as JSON members: "console"
// (or the key given) and "errors".
void writeJsonLines(JsonWriter &json, const char *key, const QStringList &lines);
void writeJsonErrors(JsonWriter &json, const kvc::Verification &result);

// A file that cannot be read, as command-line tools report it on standard
// error: "kvc: FILE: reason" ("kvc: notes.kvc: Permission denied"). The
// window words the same failure its own way; `error` is that wording.
QString fileErrorLine(const QString &path, const QString &error);

// The member "file" with the name as output shows it, and when the name is
// not text in the locale's encoding (a Latin-1 name on a UTF-8 system) also
// "fileBytes": the name's bytes in base64, so that a script gets the exact
// name back (jq -r .fileBytes | base64 -d).
void writeJsonFileName(JsonWriter &json, const QString &path);

// An error's stable code as the member "code" ("KVC104"), and in the gnu
// form as GCC gives its option names: " [KVC104]".
void writeJsonCode(JsonWriter &json, int code);
QString gnuCodeSuffix(int code);
