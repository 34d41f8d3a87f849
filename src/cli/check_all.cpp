#include "check_command.h"

#include "charactercolumns.h"
#include "codes.h"

#include "commands.h"
#include "document.h"
#include "errormessage.h"
#include "jsonwriter.h"
#include "largepages.h"
#include "output.h"
#include "problems.h"

#include "characters.h"

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// FILE:LINE:COL: error: reason [CODE], as compilers write it; COL counts
// characters from 1. An error of the text as a whole (an empty file) is
// FILE: error: reason [CODE].
QString gnuLine(const QString &file, const kvc::Problem &problem, const CharacterColumns &columns)
{
    const bool error = problem.severity == kvc::Severity::Error;
    const QString what = error ? QStringLiteral("error: ") + kvc::errorReason(problem.message)
                               : QStringLiteral("warning: ") + problem.message;
    const QString suggestion = problem.suggestion.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (did you mean %1?)").arg(problem.suggestion);
    const QString code = gnuCodeSuffix(problem.code);
    if (problem.line < 1)
        return file + QLatin1String(": ") + what + code;
    return QStringLiteral("%1:%2:%3: ")
               .arg(file)
               .arg(problem.line)
               .arg(columns.column(problem.line, problem.column) + 1)
           + what + suggestion + code;
}

// The console form: Verify's own line for an error, the line `kvc routes`
// prints for a warning.
QString consoleLine(const kvc::Problem &problem)
{
    if (problem.severity == kvc::Severity::Error)
        return problem.message;
    return QStringLiteral("line %1: ").arg(problem.line) + problem.message;
}

// One problem as an object of "errors" or "warnings".
void writeJsonProblem(JsonWriter &json, const kvc::Problem &problem,
                      const CharacterColumns &columns)
{
    const bool error = problem.severity == kvc::Severity::Error;
    json.beginObject();
    json.key("line");
    if (problem.line > 0)
        json.value(problem.line);
    else
        json.null();
    // As the gnu form counts it; a length of 0 marks the line as a whole.
    if (problem.line > 0) {
        json.key("column");
        json.value(columns.column(problem.line, problem.column) + 1);
        json.key("length");
        json.value(columns.length(problem.line, problem.column, problem.length));
    }
    if (error) {
        json.key("reason");
        json.value(kvc::errorReason(problem.message));
    }
    json.key("message");
    json.value(problem.message);
    writeJsonCode(json, problem.code);
    if (!problem.suggestion.isEmpty()) {
        json.key("suggestion");
        json.value(problem.suggestion);
    }
    json.endObject();
}

void writeJsonFile(JsonWriter &json, const QString &file, const QString &readError,
                   const std::vector<kvc::Problem> &problems, const CharacterColumns &columns)
{
    json.beginObject();
    writeJsonFileName(json, file);
    bool errors = false;
    QStringList console;
    for (const kvc::Problem &problem : problems) {
        errors |= problem.severity == kvc::Severity::Error;
        console << consoleLine(problem);
    }
    if (readError.isEmpty()) {
        console.prepend(QStringLiteral("Parsing..."));
        if (!errors)
            console << QStringLiteral("Verified... OK.");
    }
    json.key("status");
    json.value(!readError.isEmpty() ? "unreadable" : errors ? "error" : "verified");
    if (!readError.isEmpty()) {
        json.key("readError");
        json.value(readError);
    }
    writeJsonLines(json, "console", console);
    for (const bool wanted : {true, false}) {
        json.key(wanted ? "errors" : "warnings");
        json.beginArray();
        for (const kvc::Problem &problem : problems) {
            if ((problem.severity == kvc::Severity::Error) == wanted)
                writeJsonProblem(json, problem, columns);
        }
        json.endArray();
    }
    json.endObject();
}

// The console and gnu forms of the problems, written as they come. The
// lines go out as bytes a megabyte at a time: a million warnings made and
// encoded one string at a time would cost more than finding them. A
// warning's text is plain ASCII, its own bytes in UTF-8; errors, and any
// text or locale where that does not hold, take the usual way.
class ProblemLines
{
public:
    ProblemLines(const QString &file, bool gnu, const CharacterColumns &columns)
        : file(shownFileName(file)), gnu(gnu), columns(columns)
    {
        if (kvc::documentEncoding() != QLatin1String("UTF-8"))
            return;
        const kvc::EncodeResult prefix = kvc::encodeDocument(this->file + QLatin1Char(':'));
        fast = prefix.ok;
        filePrefix = prefix.bytes.toStdString();
        for (int k = 0; k < kvc::FindingKindCount; ++k) {
            const auto kind = kvc::FindingKind(k);
            kinds[std::size_t(k)] = kvc::findingName(kind).toStdString() + ": ";
            codes[std::size_t(k)] = gnuCodeSuffix(kvc::findingCode(kind)).toStdString() + '\n';
        }
        bytes.reserve(Piece + 64 * 1024);
    }
    ~ProblemLines() { flush(); }

    void error(const kvc::Problem &problem)
    {
        flush();
        writeLine(stdout, gnu ? gnuLine(file, problem, columns) : consoleLine(problem));
    }

    // What gnuLine and consoleLine make of a warning.
    void warning(int line, kvc::FindingKind kind, const QString &text)
    {
        if (!fast || line < 1) {
            error(warningProblem(line, kind, text));
            return;
        }
        const std::size_t from = bytes.size();
        if (gnu)
            bytes += filePrefix;
        else
            bytes += "line ";
        const kvc::DecimalDigits digits(static_cast<unsigned>(line));
        const QLatin1String number = digits.text();
        bytes.append(number.data(), std::size_t(number.size()));
        bytes += gnu ? ":1: warning: " : ": ";
        bytes += kinds[std::size_t(kind)];
        const QChar *chars = text.constData();
        const std::size_t size = std::size_t(text.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + size);
        if (!narrow(reinterpret_cast<const char16_t *>(chars), size, &bytes[at])) {
            bytes.resize(from);
            error(warningProblem(line, kind, text));
            return;
        }
        if (gnu)
            bytes += codes[std::size_t(kind)];
        else
            bytes += '\n';
        if (bytes.size() >= Piece)
            flush();
    }

    void flush()
    {
        if (!bytes.empty())
            writeBytes(stdout, bytes.data(), bytes.size());
        bytes.clear();
    }

private:
    // UTF-16 text into its bytes, 16 characters a step where the processor
    // has the instructions; false when a character is not ASCII.
    static bool narrow(const char16_t *chars, std::size_t size, char *out)
    {
        std::size_t i = 0;
        char16_t any = 0;
#if defined(__SSE2__)
        __m128i wide = _mm_setzero_si128();
        for (; i + 16 <= size; i += 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i + 8));
            wide = _mm_or_si128(wide, _mm_or_si128(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
        }
        // Any bit from 0x80 up in any character.
        if (_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_and_si128(wide, _mm_set1_epi16(-0x80)), _mm_setzero_si128()))
            != 0xffff)
            return false;
#endif
        for (; i < size; ++i) {
            any |= chars[i];
            out[i] = char(chars[i]);
        }
        return any < 0x80;
    }

    static kvc::Problem warningProblem(int line, kvc::FindingKind kind, const QString &text)
    {
        kvc::Problem problem;
        problem.line = line;
        problem.severity = kvc::Severity::Warning;
        problem.message = kvc::findingName(kind) + QLatin1String(": ") + text;
        problem.code = kvc::findingCode(kind);
        return problem;
    }

    static constexpr std::size_t Piece = std::size_t(1) << 20;
    const QString file;
    const bool gnu;
    const CharacterColumns &columns;
    bool fast = false;
    std::string filePrefix;
    std::array<std::string, kvc::FindingKindCount> kinds;
    std::array<std::string, kvc::FindingKindCount> codes; // " [KVC201]\n", gnu only
    std::string bytes;
};

} // namespace

int checkEveryProblem(const QString &file, const CheckAllOptions &options)
{
    if (options.warnings)
        preferLargePages();
    kvc::ProblemOptions problemOptions;
    problemOptions.warnings = options.warnings;
    // Every form here writes a warning's own line, never its finding's.
    problemOptions.consoleLines = false;
    kvc::ProblemFinder finder(problemOptions);
    std::vector<kvc::Problem> problems;
    QString readError;
    CharacterColumns columns;
    const bool counted = options.gnu || options.json;
    bool errors = false;
    // The console and gnu forms are written while the problems are found;
    // "Parsing..." waits for the first of them, so that a text too large to
    // check still says so alone.
    std::optional<ProblemLines> lines;
    bool begun = false;
    const auto begin = [&] {
        if (begun)
            return;
        begun = true;
        if (!options.gnu)
            writeLine(stdout, QStringLiteral("Parsing..."));
        lines.emplace(file, options.gnu, columns);
    };
    try {
        const kvc::ReadResult read = readInPieces(file, [&](QStringView piece) {
            finder.add(piece);
            if (counted)
                columns.add(piece);
        });
        if (!read.ok) {
            readError = read.error;
        } else if (options.json) {
            problems = finder.finish();
        } else {
            finder.finish(
                [&](const kvc::Problem &problem) {
                    begin();
                    errors = true;
                    lines->error(problem);
                },
                [&](int line, kvc::FindingKind kind, const QString &text) {
                    begin();
                    lines->warning(line, kind, text);
                });
        }
    } catch (const std::bad_alloc &) {
        readError = QStringLiteral("Not enough memory to check '%1'").arg(file);
    }
    if (options.json)
        writeJsonFile(*options.json, file, readError, problems, columns);
    lines.reset();
    if (!readError.isEmpty()) {
        if (!options.json) {
            flushOutput();
            writeLine(stderr, fileErrorLine(file, readError));
        }
        return ExitUsage;
    }
    if (options.json) {
        for (const kvc::Problem &problem : problems)
            errors |= problem.severity == kvc::Severity::Error;
        return errors ? ExitConfigError : ExitOk;
    }
    begin();
    lines.reset();
    if (!options.gnu && !errors)
        writeLine(stdout, QStringLiteral("Verified... OK."));
    return errors ? ExitConfigError : ExitOk;
}
