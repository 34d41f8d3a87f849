/*
 * Verifies one configuration, resolves its routes and prints them as a table with findings, as a
 * Graphviz graph or as JSON. The table is made for very large inputs: a first pass over the routes
 * only computes column widths, a second makes each row in a reused string and adds it to a buffer
 * that is written in large pieces. Names are converted to UTF-8 once, and text shared by
 * neighbouring routes or by findings is kept for reuse. Measuring and writing are separate code
 * that must agree on every cell's width.
 */
#include "check_command.h"
#include "commandline.h"
#include "commands.h"
#include "jsonwriter.h"
#include "largepages.h"
#include "output.h"
#include "routes_json.h"

#include "document.h"
#include "routes.h"
#include "vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A cell lists at most this many lines; the rest are counted.
constexpr int ShownLines = 3;

// Sizes the titles, the cell ends and the widths alike. Another column also needs its cell in
// routeCells and its width in Widths::measure.
constexpr int ColumnCount = 7;

// The findings column for each combination of findings.
const std::array<QString, 1u << kvc::FindingKindCount> &findingsTexts()
{
    // Made on the first call and kept. The index is a set of bits, bit k standing for
    // FindingKind(k): index 5 (binary 101) joins the names of kinds 0 and 2 with a comma, and
    // index 0 gives "ok".
    static const auto texts = [] {
        std::array<QString, 1u << kvc::FindingKindCount> made;
        for (unsigned bits = 0; bits < made.size(); ++bits) {
            QStringList names;
            for (int k = 0; k < kvc::FindingKindCount; ++k) {
                if (bits & (1u << k))
                    names << kvc::findingName(kvc::FindingKind(k));
            }
            made[bits] = names.isEmpty() ? QStringLiteral("ok") : names.join(QLatin1String(", "));
        }
        return made;
    }();
    return texts;
}

// The text output, made as UTF-8 in pieces of a megabyte and written a piece
// at a time: a million lines made and encoded one string at a time would
// cost several times what finding them does.
class Output
{
public:
    // Decides once how flush may write, since the encoding is the same for every piece.
    Output()
    {
        // Plain ASCII is its own bytes in the locale's encoding (in every
        // one there is in practice); where it is not, each piece goes
        // through the encoder.
        const QString probe = QStringLiteral(
            " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
        // The probe holds the printable ASCII characters from space to tilde. It is encoded as a
        // document would be and compared byte by byte, so one character that changes sends all
        // pieces through the encoder.
        const kvc::EncodeResult encoded = kvc::encodeDocument(probe);
        utf8 = kvc::documentEncoding() == QLatin1String("UTF-8");
        asciiAsItself = encoded.ok && encoded.bytes == probe.toLatin1();
        // The size is checked only at the end of a line, so a piece can grow past its limit by one
        // line. The extra 64 KB take that line without moving the whole buffer.
        bytes.reserve(Piece + 64 * 1024);
    }
    // Writes what is left below a full piece. The object has to be gone before finishOutput makes
    // its last check, and other writes to standard output during its life would come out ahead of
    // the buffered text.
    ~Output() { flush(); }
    // Direct access for code that builds a line in place. Such a line has to end with endLine, the
    // only step that looks at the buffer's size while the table grows.
    std::string &text() { return bytes; }
    void append(const std::string &piece) { bytes += piece; }
    void append(const char *piece) { bytes += piece; }
    void endLine()
    {
        bytes += '\n';
        if (bytes.size() >= Piece)
            flush();
    }
    // While the output is being built, endLine calls this just after a line break, so a piece does
    // not end inside a UTF-8 character, and fromUtf8 can decode each piece alone.
    void flush()
    {
        if (bytes.empty())
            return;
        // The bytes go out unchanged when the locale is UTF-8, or when this piece is plain ASCII
        // and the locale leaves ASCII alone. One accented letter in a piece sends the whole piece
        // through the encoder, but not the next one.
        if (utf8 || (asciiAsItself && isAscii()))
            writeBytes(stdout, bytes.data(), bytes.size());
        else
            writeText(stdout, QString::fromUtf8(bytes.data(), int(bytes.size())));
        bytes.clear();
    }

private:
    bool isAscii() const
    {
        // In UTF-8 every byte of a character beyond ASCII has its top bit set, so testing single
        // bytes is enough.
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    }

    static constexpr std::size_t Piece = std::size_t(1) << 20;
    std::string bytes;
    bool utf8 = true;
    bool asciiAsItself = true;
};

void appendNumber(std::string &out, long long number)
{
    // A long long takes at most 20 characters with its sign, so the conversion cannot run out of
    // room. to_chars writes no terminating null, which is why the text is appended by its two
    // ends.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

// 1996 as "1,996", as kvc::groupedNumber writes it.
void appendGrouped(std::string &out, std::size_t number)
{
    char digits[24];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(number)).ptr;
    const int count = int(end - digits);
    for (int i = 0; i < count; ++i) {
        // A comma goes before a digit when the digits from there on are a multiple of three: in
        // "1996" that holds at i = 1, with three left. The test for i > 0 keeps "996" from
        // starting with a comma.
        if (i > 0 && (count - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
}

// "4, 9, 17", or past `shown` numbers "4, 9, 17 and 1,996 more", as
// kvc::shortList writes it.
void appendShortList(std::string &out, const kvc::LineList &numbers, std::size_t shown)
{
    int first[8];
    // The array limits `shown` to 8 at most; the callers here ask for 3 and 5. shortListWidth has
    // to use the same limit, or its widths no longer fit this text.
    const std::size_t listed = numbers.head(first, std::min(shown, sizeof first / sizeof *first));
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0)
            out += ", ";
        appendNumber(out, first[i]);
    }
    // With 1999 lines and `shown` at 3, three are listed and 1999 - 3 = 1996 are counted as "1,996
    // more".
    if (listed < numbers.size()) {
        out += " and ";
        appendGrouped(out, numbers.size() - listed);
        out += " more";
    }
}

// The length of UTF-8 text in UTF-16 units, the way a cell's width counts.
int utf16Length(const char *text, std::size_t size)
{
    int length = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a character and are skipped. A first byte from 0xf0
        // up starts a four-byte character, which is a surrogate pair in UTF-16 and counts 2; any
        // other first byte counts 1. So the two bytes c3 b1 add 1.
        if ((byte & 0xc0) != 0x80)
            length += byte >= 0xf0 ? 2 : 1;
    }
    return length;
}

// The names a row uses, as UTF-8, made once.
struct Names {
    // Indexed by the sensor number of a route; `actions` below likewise by its action number.
    std::vector<std::string> sensors;
    std::vector<std::string> actions;
    // Indexed by a route's whole set of finding bits, whereas `kinds` is indexed by a single
    // finding kind.
    std::array<std::string, 1u << kvc::FindingKindCount> findings;
    std::array<std::string, kvc::FindingKindCount> kinds;

    Names()
    {
        for (const QString &name : kvc::sens())
            sensors.push_back(name.toStdString());
        // Action numbers run through the English and the Spanish names together, so the table
        // needs the sum of both sizes.
        const int actionCount = kvc::actsEnglish().size() + kvc::actsSpanish().size();
        for (int action = 0; action < actionCount; ++action)
            actions.push_back(kvc::actionName(action).toStdString());
        for (std::size_t bits = 0; bits < findings.size(); ++bits)
            findings[bits] = findingsTexts()[bits].toStdString();
        for (int k = 0; k < kvc::FindingKindCount; ++k)
            kinds[std::size_t(k)] = kvc::findingName(kvc::FindingKind(k)).toStdString();
    }
    // Names outside the vocabulary (none that Verify lets through) are
    // made each time.
    void appendSensor(std::string &out, int sensor) const
    {
        // The sign is tested before the cast, since a negative number would turn into a huge
        // index. For numbers out of range, value() still gives an answer where operator[] must not
        // be used.
        if (sensor >= 0 && std::size_t(sensor) < sensors.size())
            out += sensors[std::size_t(sensor)];
        else
            out += kvc::sens().value(sensor).toStdString();
    }
    void appendAction(std::string &out, int action) const
    {
        if (action >= 0 && std::size_t(action) < actions.size())
            out += actions[std::size_t(action)];
        else
            out += kvc::actionName(action).toStdString();
    }
};

// A row's cells one after another in `out`; ends[c] is where cell c ends.
using Ends = std::array<std::size_t, ColumnCount>;

// The send lines cell of the last route: the routes of one sender, sensor
// and receiver follow each other and share their send lines.
struct SendLinesCell {
    kvc::LineList lines;
    std::string text;
    // False until the first route. Without it, the default `lines` might pass for the first
    // route's list, and the cell would stay blank instead of getting its text.
    bool made = false;
};

// Replaces `out` with the seven cells of one route, without separators; only `ends` tells them
// apart. A route from 12 to 7 starts with "12", so ends[0] is 2, and cell c runs from ends[c - 1]
// to ends[c]. The string is reused from row to row to save allocations. Widths::measure computes
// the same cells' widths without making them, so a change to a cell here has to be made there too.
void routeCells(const kvc::Route &route, const Names &names, SendLinesCell &last, std::string &out,
                Ends &ends)
{
    out.clear();
    appendNumber(out, route.sender);
    ends[0] = out.size();
    names.appendSensor(out, route.sensor);
    ends[1] = out.size();
    appendNumber(out, route.receiver);
    ends[2] = out.size();
    // A negative action means the route has none; its map values are then not looked at.
    if (route.action < 0) {
        out += '-';
    } else {
        names.appendAction(out, route.action);
        // The second map value decides whether there are brackets at all; the first only adds to
        // them. Values 10 and 20 give "[10,20]", the second alone "[20]", and a first value alone
        // gives nothing.
        if (route.map2 != kvc::AbsentMapValue) {
            out += '[';
            if (route.map1 != kvc::AbsentMapValue) {
                appendNumber(out, route.map1);
                out += ',';
            }
            appendNumber(out, route.map2);
            out += ']';
        }
    }
    ends[3] = out.size();
    // The text is made again only when the send lines are not shared with the previous route's, so
    // a run of routes with one long list formats it once.
    if (!last.made || !last.lines.sharesWith(route.sendLines)) {
        last.lines = route.sendLines;
        last.text.clear();
        if (route.sendLines.empty())
            last.text += '-';
        else
            appendShortList(last.text, route.sendLines, ShownLines);
        last.made = true;
    }
    out += last.text;
    ends[4] = out.size();
    // A receive line of 0 stands for none, as a file's lines count from 1.
    if (route.receiveLine)
        appendNumber(out, route.receiveLine);
    else
        out += '-';
    ends[5] = out.size();
    // The mask keeps the index inside the table, which has one entry for each combination of the
    // known bits.
    out += names.findings[route.findings & ((1u << kvc::FindingKindCount) - 1)];
    ends[6] = out.size();
}

// Lays the titles out as routeCells lays out a route, so that measure and writeRow treat the title
// row like any other.
void headerCells(std::string &out, Ends &ends)
{
    static const char *const Header[ColumnCount] = {"SENDER", "SENSOR",     "RECEIVER",
                                                    "ACTION", "SEND LINES", "RECEIVE LINE",
                                                    "FINDING"};
    out.clear();
    for (int c = 0; c < ColumnCount; ++c) {
        out += Header[c];
        ends[std::size_t(c)] = out.size();
    }
}

// Only widens: each column keeps the larger of its width so far and this row's cell, so the order
// of the rows does not matter.
void measure(const std::string &cells, const Ends &ends, std::array<int, ColumnCount> &widths)
{
    std::size_t from = 0;
    for (std::size_t c = 0; c < ColumnCount; ++c) {
        widths[c] = std::max(widths[c], utf16Length(cells.data() + from, ends[c] - from));
        from = ends[c];
    }
}

// Padded up to the last cell, which ends the line.
void writeRow(Output &out, const std::string &cells, const Ends &ends,
              const std::array<int, ColumnCount> &widths)
{
    // Built straight in the output buffer, so no separate string is made for the padded row.
    std::string &text = out.text();
    std::size_t from = 0;
    for (std::size_t c = 0; c < ColumnCount; ++c) {
        text.append(cells, from, ends[c] - from);
        if (c + 1 < ColumnCount) {
            const int width = utf16Length(cells.data() + from, ends[c] - from);
            // Two blanks separate the columns: a cell "12" in a column 8 wide gets 8 + 2 - 2 = 8
            // blanks. The row must have been measured before, because a cell more than two units
            // wider than its column would make the count negative, and the cast would turn that
            // into an enormous one.
            text.append(std::size_t(widths[c] + 2 - width), ' ');
        }
        from = ends[c];
    }
    out.endLine();
}

// Counts the characters appendNumber writes, the minus sign included: 0 gives 1, and -15 starts at
// 2 for sign and first digit and ends at 3.
int digitCount(long long number)
{
    int count = number < 0 ? 2 : 1;
    // The negation is done in unsigned arithmetic, since the lowest long long has no positive
    // counterpart and negating it directly would overflow.
    for (unsigned long long rest = number < 0 ? 0ull - (unsigned long long)number
                                              : (unsigned long long)number;
         rest >= 10; rest /= 10)
        ++count;
    return count;
}

// The width of a cell as appendShortList writes it, without writing it.
int shortListWidth(const kvc::LineList &numbers, std::size_t shown)
{
    int first[8];
    const std::size_t listed = numbers.head(first, std::min(shown, sizeof first / sizeof *first));
    int width = 0;
    // Two for the comma and blank before each number but the first: "4, 9, 17" is 1 + 3 + 4 = 8.
    for (std::size_t i = 0; i < listed; ++i)
        width += (i > 0 ? 2 : 0) + digitCount(first[i]);
    if (listed < numbers.size()) {
        const int digits = digitCount((long long)(numbers.size() - listed));
        // The middle part adds one comma per full group of three digits after the first digit:
        // 1996 has 4 digits and (4 - 1) / 3 = 1 comma, so the whole ending takes 5 + 4 + 1 + 5 =
        // 15.
        width += 5 + digits + (digits - 1) / 3 + 5; // " and " 1,996 " more"
    }
    return width;
}

// The widths of a row's cells, counted as routeCells writes them: the
// table is measured before it is written, and never held whole, so the
// measuring makes no text.
struct Widths {
    // The tables here have the same indexes as those of Names, from which they are filled.
    std::vector<int> sensors;
    std::vector<int> actions;
    std::array<int, 1u << kvc::FindingKindCount> findings{};

    explicit Widths(const Names &names)
    {
        for (const std::string &name : names.sensors)
            sensors.push_back(utf16Length(name.data(), name.size()));
        for (const std::string &name : names.actions)
            actions.push_back(utf16Length(name.data(), name.size()));
        for (std::size_t bits = 0; bits < findings.size(); ++bits)
            findings[bits] = utf16Length(names.findings[bits].data(), names.findings[bits].size());
    }

    static int widthOf(const QString &name)
    {
        const std::string bytes = name.toStdString();
        return utf16Length(bytes.data(), bytes.size());
    }

    // Widens `widths` by one route. The last send lines and their width belong to the caller and
    // are carried from route to route, as SendLinesCell is when writing. Each width has to equal
    // what routeCells writes: one that is too small can break the padding in writeRow.
    void measure(const kvc::Route &route, kvc::LineList &lastLines, int &lastWidth, bool &lastMade,
                 std::array<int, ColumnCount> &widths) const
    {
        std::array<int, ColumnCount> cell{};
        cell[0] = digitCount(route.sender);
        // Names outside the vocabulary are measured as Names makes them.
        if (route.sensor >= 0 && std::size_t(route.sensor) < sensors.size())
            cell[1] = sensors[std::size_t(route.sensor)];
        else
            cell[1] = widthOf(kvc::sens().value(route.sensor));
        cell[2] = digitCount(route.receiver);
        if (route.action < 0) {
            cell[3] = 1;
        } else {
            // Negative actions are dealt with above, so only the upper bound is left to test.
            if (std::size_t(route.action) < actions.size())
                cell[3] = actions[std::size_t(route.action)];
            else
                cell[3] = widthOf(kvc::actionName(route.action));
            if (route.map2 != kvc::AbsentMapValue) {
                // Two for the brackets, and one more for the comma when there is a first value:
                // "[10,20]" adds 2 + 2 + 1 + 2 = 7 to the action's name.
                cell[3] += 2 + digitCount(route.map2);
                if (route.map1 != kvc::AbsentMapValue)
                    cell[3] += 1 + digitCount(route.map1);
            }
        }
        if (!lastMade || !lastLines.sharesWith(route.sendLines)) {
            lastLines = route.sendLines;
            // The 1 is the dash of a route without send lines.
            lastWidth = route.sendLines.empty() ? 1 : shortListWidth(route.sendLines, ShownLines);
            lastMade = true;
        }
        cell[4] = lastWidth;
        cell[5] = route.receiveLine ? digitCount(route.receiveLine) : 1;
        cell[6] = findings[route.findings & ((1u << kvc::FindingKindCount) - 1)];
        for (std::size_t c = 0; c < ColumnCount; ++c)
            widths[c] = std::max(widths[c], cell[c]);
    }
};

// The routes as columns padded to their widest cell, without trailing
// blanks. The rows are measured first and made once, as they are written,
// so that the table is never held whole.
void writeRouteTable(Output &out, const kvc::RouteMap &map, const Names &names)
{
    std::array<int, ColumnCount> widths{};
    std::string cells;
    Ends ends{};
    headerCells(cells, ends);
    // The titles are measured too, so a column is at least as wide as its title, also when there
    // are no routes.
    measure(cells, ends, widths);
    {
        // The block ends the life of the measuring tables and of the last line list before the
        // first row is written.
        const Widths measuring(names);
        kvc::LineList lastLines;
        int lastWidth = 0;
        bool lastMade = false;
        for (const kvc::Route &route : map.routes)
            measuring.measure(route, lastLines, lastWidth, lastMade, widths);
    }
    headerCells(cells, ends);
    writeRow(out, cells, ends, widths);
    SendLinesCell last;
    // The second pass goes over the same unchanged routes, so each row fits the widths found in
    // the first.
    for (const kvc::Route &route : map.routes) {
        routeCells(route, names, last, cells, ends);
        writeRow(out, cells, ends, widths);
    }
}

// The findings, one line each, as kvc::findingLine writes them. Findings of
// one send group or route share their text, so "kind: text" is kept for the
// last texts met instead of being made a million times.
void writeFindings(Output &out, const std::vector<kvc::Finding> &findings, const Names &names)
{
    struct Entry {
        // The address of the text's characters, not a copy: strings that share their data share
        // it. It identifies a text only while the findings stay alive and unchanged, which holds
        // throughout this loop.
        const QChar *key = nullptr;
        kvc::FindingKind kind = kvc::FindingKind::NotHandled;
        std::string text;
    };
    // Has to be a power of two, because the slot is picked by masking with Slots - 1.
    constexpr std::size_t Slots = 256;
    std::vector<Entry> entries(Slots);
    for (const kvc::Finding &finding : findings) {
        // The address is shifted and mixed with the kind to spread texts over the slots. The
        // numbers need not be unique, since the entry's key is compared afterwards.
        const auto bits = reinterpret_cast<std::uintptr_t>(finding.text.constData());
        Entry &entry =
            entries[std::size_t((bits >> 3) ^ (bits >> 11) ^ std::uintptr_t(finding.kind))
                    & (Slots - 1)];
        // Two texts that fall on one slot replace each other. That costs making the text again but
        // cannot print the wrong one, as both the address and the kind must match.
        if (entry.key != finding.text.constData() || entry.kind != finding.kind) {
            entry.key = finding.text.constData();
            entry.kind = finding.kind;
            entry.text = names.kinds[std::size_t(finding.kind)] + ": " + finding.text.toStdString();
        }
        std::string &text = out.text();
        text += finding.lines.size() == 1 ? "line " : "lines ";
        // Up to five lines are named here, against ShownLines in a table cell, since this line has
        // no column to fit.
        appendShortList(text, finding.lines, 5);
        text += ": ";
        text += entry.text;
        out.endLine();
    }
}

} // namespace

int runRoutes(const QStringList &args)
{
    CommandLine commandLine(
        QStringLiteral("routes"),
        QStringLiteral("routes [--dot] [--format=text|json] [--strict] FILE"),
        QStringLiteral("Verifies FILE (\"-\" reads standard input) and prints its routes: who "
                       "sends which sensor to whom, and what the receiver does with it, then\n"
                       "the findings (routes that never fire, sensors nobody handles, devices "
                       "never programmed, ...), one per line with its line number. A table cell "
                       "names at most three lines\nand counts the rest (\"4, 9, 17 and 1,996 "
                       "more\"); --format=json lists them all."));
    const QCommandLineOption dotOption(
        QStringLiteral("dot"),
        QStringLiteral("Prints the routes as a Graphviz graph instead (render it with dot -Tsvg). "
                       "Above 200 pairs of sender and receiver the graph has one unlabelled "
                       "edge per pair and asks for Graphviz's sfdp layout, which draws 253 "
                       "devices sending to each other in seconds."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("\"text\" (the default: the table and the findings) or \"json\" (one "
                       "JSON document with \"version\": 1, the devices, every route with all "
                       "its send and receive lines, and the findings)."),
        QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption strictOption(QStringLiteral("strict"),
                                          QStringLiteral(
                                              "Ends with status 1 when there are findings."));
    commandLine.addOption(dotOption);
    commandLine.addOption(formatOption);
    commandLine.addOption(strictOption);
    commandLine.parser.addPositionalArgument(QStringLiteral("FILE"),
                                             QStringLiteral(
                                                 "A configuration; - is standard input."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    const QStringList files = commandLine.parser.positionalArguments();
    if (files.isEmpty())
        return commandLine.fail(QStringLiteral("FILE is missing (\"-\" reads standard input)"));
    if (files.size() > 1)
        return commandLine.fail(QStringLiteral("one FILE only, not %1").arg(files.size()));
    const QString format = commandLine.parser.value(formatOption);
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        return commandLine.fail(QStringLiteral("unknown format '%1' (text or json)").arg(format));
    // Refused rather than letting one option win silently. The default format does not clash, so
    // --dot alone is fine.
    if (format == QLatin1String("json") && commandLine.parser.isSet(dotOption))
        return commandLine.fail(
            QStringLiteral("--dot and --format=json are two outputs: choose one"));

    // Read a piece at a time: only the records and their lines are kept.
    preferLargePages();
    // From here on the command line is settled. The large pages were asked for just before, so
    // that the records read next already come from them.
    const QString file = files.first();
    CheckedFile checked = checkFile(file, kvc::TextVerifier::Keep::LineRecords);
    const bool strict = commandLine.parser.isSet(strictOption);
    if (format == QLatin1String("json")) {
        // A script reads the verdict from the document in every case, as
        // from check's and plan's.
        JsonWriter json(stdout);
        json.beginObject();
        json.key("version");
        json.value(JsonFormatVersion);
        json.key("command");
        json.value("routes");
        writeJsonFileName(json, file);
        json.key("status");
        // Unreadable is tested first, because a file that could not be read has no verification
        // result to judge.
        json.value(!checked.ok ? "unreadable" : checked.result.error ? "error" : "verified");
        if (!checked.ok) {
            json.key("readError");
            json.value(checked.error);
        }
        writeJsonErrors(json, checked.result);
        int status = !checked.ok ? ExitUsage : checked.result.error ? ExitConfigError : ExitOk;
        // Routes are resolved only for a valid file; the other two cases close the document
        // without them.
        if (status == ExitOk) {
            const kvc::RouteMap map = kvc::resolveRoutes(checked.result);
            writeRoutesJson(map, checked.result.keylist, json);
            // With --strict, findings change the exit status and "ok", while "status" above stays
            // "verified": the file itself has no error.
            if (strict && !map.findings.empty())
                status = ExitConfigError;
        }
        // Written after the routes because --strict can settle it only once the findings are
        // known. It is true exactly when the exit status is ExitOk.
        json.key("ok");
        json.value(status == ExitOk);
        json.endObject();
        json.finish();
        return status;
    }
    if (!checked.ok) {
        writeLine(stderr, fileErrorLine(file, checked.error));
        return ExitUsage;
    }
    // Takes the result over instead of copying all its records; checked.result must not be read
    // after this.
    const kvc::Verification verification = std::move(checked.result);
    if (verification.error) {
        // Standard output stays for routes (or a graph) only.
        writeLine(stderr, verification.console.last());
        return ExitConfigError;
    }
    const kvc::RouteMap map = kvc::resolveRoutes(verification);
    if (commandLine.parser.isSet(dotOption)) {
        const QString dot = kvc::routesDot(map, verification.keylist);
        // One character is cut from the end because writeLine adds a line break of its own.
        writeLine(stdout, dot.left(dot.size() - 1));
    } else {
        const Names names;
        // Ends with this block, which writes the last piece before the command returns its status
        // to main.
        Output out;
        writeRouteTable(out, map, names);
        out.endLine();
        if (map.findings.empty()) {
            out.append("No findings.");
            out.endLine();
        } else {
            out.append("Findings:");
            out.endLine();
            writeFindings(out, map.findings, names);
        }
    }
    // Reached after the table or the graph is complete, so --strict changes only the status and
    // not what is printed.
    if (strict && !map.findings.empty())
        return ExitConfigError;
    return ExitOk;
}
