/*
 * Verifies configuration files from the command line and prints the outcome as console lines,
 * compiler-style error lines or one JSON document, with one exit status for the whole run. After
 * parsing the options, runCheck either hands the files to checkEveryProblem (--all) or lets
 * checkFile stream them through a TextVerifier and prints the result itself. Text enters through
 * readInPieces or loadConfiguration, which both apply editorPlainText and take "-" as standard
 * input. In JSON form the file entries must be written between beginJsonCheck and endJsonCheck,
 * which open and close the array that holds them.
 */
#include "check_command.h"

#include "commandline.h"
#include "commands.h"
#include "jsonwriter.h"
#include "output.h"
#include "document.h"
#include "codes.h"
#include "errormessage.h"
#include "nativepath.h"
#include "records.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <new>
#include <cstdio>

// Reads the whole text into memory at once, unlike readInPieces. Running out of memory is reported
// as a failed read with a message, so callers have one kind of failure to handle.
LoadedConfiguration loadConfiguration(const QString &path)
{
    kvc::ReadOptions options;
    options.acceptStreams = true;
    try {
        kvc::ReadResult read = path == QLatin1String("-") ? kvc::readStandardInput()
                                                          : kvc::readDocument(path, options);
        if (!read.ok)
            return {false, {}, read.error};
        return {true, kvc::editorPlainText(std::move(read.text)), {}};
    } catch (const std::bad_alloc &) {
        return {false, {}, QStringLiteral("Not enough memory to read '%1'").arg(path)};
    }
}

// The pieces reach `add` in reading order, already in the editor's form of plain text. Memory
// exhaustion is not caught here: std::bad_alloc passes through to the caller, which has to turn it
// into an error, as checkFile does.
kvc::ReadResult readInPieces(const QString &path, const kvc::TextSink &add)
{
    QString changed;
    // One scratch string serves all the pieces. It lives outside the sink because the text handed
    // to `add` may refer to it; the sink itself refers to locals and must not be kept beyond this
    // call.
    const kvc::TextSink sink = [&add, &changed](QStringView piece) {
        add(kvc::editorPlainText(piece, changed));
    };
    kvc::ReadOptions options;
    options.acceptStreams = true;
    return path == QLatin1String("-") ? kvc::readStandardInput(options.maxBytes, sink)
                                      : kvc::readDocument(path, options, sink);
}

// A size hint given to the verifier before reading, not a count to rely on: it is the file's size
// in bytes, and in UTF-8 a text of 10 bytes may hold fewer than 10 characters. Standard input and
// anything that is not a regular file give 0, as their length is not known beforehand.
std::size_t expectedCharacters(const QString &path)
{
    if (path == QLatin1String("-"))
        return 0;
    const QFileInfo info(path);
    // A negative size would become a huge number in the unsigned type, hence the lower bound of 0.
    return info.isFile() ? std::size_t(std::max<qint64>(info.size(), 0)) : 0;
}

QString shownFileName(const QString &path)
{
    return path == QLatin1String("-") ? QStringLiteral("<stdin>") : path;
}

// Puts the name in front and keeps only the reason: "[Errno 13] Permission denied: 'notes.kvc'"
// becomes "kvc: notes.kvc: Permission denied". An error that matches neither form below is kept
// whole after the name.
QString fileErrorLine(const QString &path, const QString &error)
{
    // "[Errno 13] Permission denied: 'notes.kvc'" gives its reason; the
    // reader's own failures ("Not a regular file: 'x'") lose the name, which
    // the line gives in front; a decoding failure names no file.
    static const QRegularExpression system(QStringLiteral("^\\[Errno \\d+\\] (.*): '.*'$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QString reason = error;
    const QRegularExpressionMatch match = system.match(error);
    if (match.hasMatch()) {
        reason = match.captured(1);
    } else {
        // The name is looked for as it is shown, so standard input is matched as '<stdin>'. In the
        // middle of a message only the quoted name goes and the colon stays.
        const QString quoted = QLatin1Char('\'') + shownFileName(path) + QLatin1Char('\'');
        reason.replace(QLatin1String(": ") + quoted + QLatin1Char(' '), QLatin1String(": "));
        // At the end the colon and space go too: for "Not a regular file: 'x'" the quoted name has
        // 3 characters, so 5 are chopped and "Not a regular file" remains.
        if (reason.endsWith(QLatin1String(": ") + quoted))
            reason.chop(quoted.size() + 2);
    }
    return QLatin1String("kvc: ") + shownFileName(path) + QLatin1String(": ") + reason;
}

void writeJsonFileName(JsonWriter &json, const QString &path)
{
    json.key("file");
    json.value(shownFileName(path));
    // A byte that did not decode is kept in the name as a lone surrogate.
    bool lone = false;
    // A high surrogate followed by a low one is an ordinary character, and the extra step skips
    // its second half. Any other surrogate is a lone one and ends the search.
    for (int i = 0; i < path.size() && !lone; ++i) {
        if (path.at(i).isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
            ++i;
        else
            lone = path.at(i).isSurrogate();
    }
    // The shown name cannot give such a file's exact bytes, so they are added in Base64. Ordinary
    // names have no "fileBytes" key.
    if (lone) {
        json.key("fileBytes");
        json.value(QString::fromLatin1(kvc::nativePath(path).toBase64()));
    }
}

// The key is written even without a code, as null, so that readers find it in each error object.
void writeJsonCode(JsonWriter &json, int code)
{
    json.key("code");
    if (code > 0)
        json.value(kvc::codeText(code));
    else
        json.null();
}

// Brings its own leading space and is empty without a code, so callers can append it
// unconditionally.
QString gnuCodeSuffix(int code)
{
    return code > 0 ? QLatin1String(" [") + kvc::codeText(code) + QLatin1Char(']') : QString();
}

// The array has one entry at most, and stays empty after a successful verification.
void writeJsonErrors(JsonWriter &json, const kvc::Verification &result)
{
    json.key("errors");
    json.beginArray();
    if (result.error) {
        // The error message is the last console line. value() gives an empty string for an index
        // out of range, so an empty console does no harm here.
        const QString message = result.console.value(result.console.size() - 1);
        json.beginObject();
        json.key("line");
        // Lines count from 1; an error that belongs to no line has null instead of a number.
        if (result.errorLine > 0)
            json.value(result.errorLine);
        else
            json.null();
        json.key("reason");
        json.value(kvc::errorReason(message));
        json.key("message");
        json.value(message);
        writeJsonCode(json, kvc::errorCode(message));
        json.endObject();
    }
    json.endArray();
}

// Leaves the outer object and the "files" array open for the caller's entries. endJsonCheck closes
// both, so a run that starts the document must also reach that call.
void beginJsonCheck(JsonWriter &json)
{
    json.beginObject();
    json.key("version");
    json.value(JsonFormatVersion);
    json.key("command");
    json.value("check");
    json.key("files");
    json.beginArray();
}

// `status` must be the final one for the run: "ok" is true just when no file raised it above
// ExitOk.
void endJsonCheck(JsonWriter &json, int status)
{
    json.endArray();
    json.key("ok");
    json.value(status == ExitOk);
    json.endObject();
    json.finish();
}

void writeJsonLines(JsonWriter &json, const char *key, const QStringList &lines)
{
    json.key(key);
    json.beginArray();
    for (const QString &line : lines)
        json.value(line);
    json.endArray();
}

namespace {

// Writes a table as an array of objects, one for each device in the table's own order, with the
// records as arrays of numbers. A device 5 with the records (1, 2) and (3, 4) gives {"device": 5,
// "records": [[1, 2], [3, 4]]}.
template <typename Table>
void writeJsonTable(JsonWriter &json, const char *key, const Table &table)
{
    json.key(key);
    json.beginArray();
    for (const auto &[device, records] : table) {
        json.beginObject();
        json.key("device");
        json.value(device);
        json.key("records");
        json.beginArray();
        for (const auto &record : records) {
            json.beginArray();
            for (int value : record)
                json.value(value);
            json.endArray();
        }
        json.endArray();
        json.endObject();
    }
    json.endArray();
}

// Meant for a verified result only; runCheck leaves the "tables" key out for a faulty or
// unreadable file.
void writeJsonTables(JsonWriter &json, const kvc::Verification &result)
{
    json.key("tables");
    json.beginObject();
    writeJsonTable(json, "send", result.send);
    writeJsonTable(json, "receive", result.receive);
    json.key("devices");
    json.beginArray();
    for (int device : result.keylist)
        json.value(device);
    json.endArray();
    json.endObject();
}

QString gnuErrorLine(QString file, const kvc::Verification &result)
{
    // The message is Verify's own; an error of no line (an empty file) is
    // given as FILE: message, as compilers do for a file as a whole.
    const QString message = result.console.value(result.console.size() - 1);
    file = shownFileName(file);
    const QString code = gnuCodeSuffix(kvc::errorCode(message));
    if (result.errorLine < 1)
        return file + QLatin1String(": ") + message + code;
    return file + QLatin1Char(':') + QString::number(result.errorLine) + QLatin1String(": ")
           + message + code;
}

} // namespace

// The first member of the result tells whether the file could be read, not whether it is valid: a
// faulty configuration comes back as read, with the error in its Verification. Callers must look
// at both.
CheckedFile checkFile(const QString &path, kvc::TextVerifier::Keep keep)
{
    kvc::TextVerifier verifier(keep);
    try {
        verifier.expect(expectedCharacters(path));
        const kvc::ReadResult read = readInPieces(path, [&verifier](QStringView piece) {
            verifier.add(piece);
        });
        if (!read.ok)
            return {false, read.error, {}};
        return {true, {}, verifier.finish()};
    } catch (const std::bad_alloc &) {
        return {false, QStringLiteral("Not enough memory to check '%1'").arg(path), {}};
    }
}

// Goes on to the next file after a faulty or unreadable one, so one run reports on all the files
// given. Option errors are found before any file is opened or any JSON is written.
int runCheck(const QStringList &args)
{
    CommandLine commandLine(
        QStringLiteral("check"),
        QStringLiteral("check [--tables | --all [--warnings]] [--format=console|gnu|json] FILE..."),
        QStringLiteral(
            "Verifies each FILE (\"-\" reads standard input) as the window's Verify does."));
    commandLine.usageAfterOptionErrors = false;
    const QCommandLineOption tablesOption(
        QStringLiteral("tables"),
        QStringLiteral(
            "After a valid file, prints its send table, receive table and device list."));
    commandLine.addOption(tablesOption);
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral(
            "How the results are printed: \"console\" (the default, the window's console "
            "lines), \"gnu\" (only errors, one line each as FILE:LINE: message [CODE], "
            "for editors' compile modes and CI annotations) or \"json\" (one JSON "
            "document for the whole run, described in kvc(1))."),
        QStringLiteral("FORMAT"), QStringLiteral("console"));
    commandLine.addOption(formatOption);
    const QCommandLineOption allOption(
        QStringLiteral("all"),
        QStringLiteral("Goes on after an error and prints every faulty line, in line order, each "
                       "with the message Verify gives for that line alone; with --format=gnu as "
                       "FILE:LINE:COL: error: message [CODE], COL counting characters from 1. "
                       "Not with --tables: a faulty file has no tables."));
    commandLine.addOption(allOption);
    const QCommandLineOption warningsOption(
        QStringLiteral("warnings"),
        QStringLiteral("With --all, also prints the route findings of kvc routes as warnings "
                       "(FILE:LINE:COL: warning: ... with --format=gnu). They do not change the "
                       "exit status."));
    commandLine.addOption(warningsOption);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral(
                                                 "A configuration; - is standard input."),
                                             QStringLiteral("FILE..."));
    // A status of 0 or more ends the command here; a negative one means that parsing succeeded and
    // the check goes on.
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    const bool tables = commandLine.parser.isSet(tablesOption);
    const QString format = commandLine.parser.value(formatOption);
    if (format != QLatin1String("console") && format != QLatin1String("gnu")
        && format != QLatin1String("json")) {
        return commandLine.fail(
            QStringLiteral("unknown format '%1' (console, gnu or json)").arg(format));
    }
    const bool gnu = format == QLatin1String("gnu");
    const bool json = format == QLatin1String("json");
    const QStringList files = commandLine.parser.positionalArguments();
    if (files.isEmpty())
        return commandLine.fail(QStringLiteral("FILE is missing (\"-\" reads standard input)"));
    const bool all = commandLine.parser.isSet(allOption);
    if (commandLine.parser.isSet(warningsOption) && !all)
        return commandLine.fail(QStringLiteral("--warnings needs --all"));
    if (all && tables)
        return commandLine.fail(QStringLiteral("--tables and --all do not go together"));
    if (all) {
        CheckAllOptions options;
        options.gnu = gnu;
        options.warnings = commandLine.parser.isSet(warningsOption);
        // The writer exists in every format, but the document is begun and ended only for JSON.
        JsonWriter document(stdout);
        if (json) {
            options.json = &document;
            beginJsonCheck(document);
        }
        int status = ExitOk;
        for (const QString &file : files) {
            if (files.size() > 1 && !gnu && !json)
                writeLine(stdout, file + QLatin1Char(':'));
            // Keeps the gravest status of the run, which relies on the exit codes growing with
            // severity.
            status = std::max(status, checkEveryProblem(file, options));
        }
        if (json)
            endJsonCheck(document, status);
        return status;
    }

    JsonWriter document(stdout);
    if (json)
        beginJsonCheck(document);
    int status = ExitOk;
    for (const QString &file : files) {
        if (files.size() > 1 && !gnu && !json)
            writeLine(stdout, file + QLatin1Char(':'));
        // The tables are kept only when they will be printed; otherwise the verdict is enough.
        const CheckedFile checked = checkFile(file, tables ? kvc::TextVerifier::Keep::Tables
                                                           : kvc::TextVerifier::Keep::VerdictOnly);
        const kvc::Verification &result = checked.result;
        if (json) {
            document.beginObject();
            writeJsonFileName(document, file);
            document.key("status");
            document.value(!checked.ok ? "unreadable" : result.error ? "error" : "verified");
            if (!checked.ok) {
                document.key("readError");
                document.value(checked.error);
            }
            writeJsonLines(document, "console", result.console);
            writeJsonErrors(document, result);
            // The tables come last in the file's entry, and only when asked for.
            if (checked.ok && !result.error && tables)
                writeJsonTables(document, result);
            document.endObject();
        }
        if (!checked.ok) {
            if (!json) {
                // Results of earlier files go out first, so that they stand before this error
                // where both streams share a terminal.
                flushOutput();
                writeLine(stderr, fileErrorLine(file, checked.error));
            }
            // Set without std::max, so it replaces a configuration error from an earlier file; the
            // std::max below then keeps a later one from lowering it.
            status = ExitUsage;
            continue;
        }
        if (result.error)
            status = std::max(status, int(ExitConfigError));
        // The file's entry is already complete, and plain lines would break the JSON document.
        if (json)
            continue;
        if (gnu) {
            // A valid file prints nothing in this form, unless its tables were asked for.
            if (result.error)
                writeLine(stdout, gnuErrorLine(file, result));
        } else {
            for (const QString &line : result.console)
                writeLine(stdout, line);
        }
        if (result.error)
            continue;
        if (tables) {
            // The console form has named the file before its lines; the gnu form has not, and with
            // several files the tables could not be told apart.
            if (gnu && files.size() > 1)
                writeLine(stdout, file + QLatin1Char(':'));
            // Written a record at a time: the tables of a large file are
            // tens of megabytes as text.
            QString buffer;
            // Collects small pieces and writes them once 65536 characters are reached. A piece
            // that takes the buffer from 65530 to 65540 characters is written with the rest, and
            // the buffer starts again from empty.
            const auto out = [&buffer](const QString &piece) {
                buffer += piece;
                if (buffer.size() >= 65536) {
                    writeText(stdout, buffer);
                    buffer.truncate(0);
                }
            };
            buffer = QStringLiteral("send: ");
            kvc::tableTextPieces(result.send, out);
            // Writes what is left since the last full buffer and ends the line. It is needed even
            // when nothing is left, since the writes in `out` add no line break.
            writeLine(stdout, buffer);
            buffer = QStringLiteral("receive: ");
            kvc::tableTextPieces(result.receive, out);
            writeLine(stdout, buffer);
            writeLine(stdout, QLatin1String("devices: ") + kvc::deviceListText(result.keylist));
        }
    }
    // Reached after faulty and unreadable files as well, so the document is closed whatever the
    // files held.
    if (json)
        endJsonCheck(document, status);
    return status;
}
