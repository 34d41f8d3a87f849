#include "verifier.h"

#include "characters.h"
#include "linesplit.h"
#include "vocabulary.h"

#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kvc {

namespace {

const QString SyntaxError = QStringLiteral("Error: syntax error in line ");
const QString SendIdNotNumber = QStringLiteral("Error: Send ID must be a number. In line ");
const QString SensorListEmpty = QStringLiteral("Error: sensor list cannot be empty in line ");
const QString SensorInvalid = QStringLiteral("Error: sensor must be valid. In line ");
const QString SensorEmpty = QStringLiteral("Error: sensor must be valid. In line  ");
const QString ReceiveIdNotNumber = QStringLiteral("Error: Receive ID must be a number. In line ");
const QString ReceiveIdRange = QStringLiteral("Error: Receive ID must be between 2-254. In line ");
const QString IpRange = QStringLiteral("Error: IP must be between 2-254. In line ");
const QString ActionEmpty = QStringLiteral("Error: action cannot be empty in line ");
const QString ActionInvalid = QStringLiteral("Error: action must be valid. In line ");
const QString MapRange = QStringLiteral("Error: map value must be between 0-127. In line ");

constexpr int MaxRanges = 3;
constexpr int MaxMapValue = 127;

// A line's characters as code points, read in place: the UTF-16 units of a
// line without surrogates (each unit is then its own code point), or the
// code points decoded from a line that has them. Most lines take the first
// form and cost no copy.
template <typename Unit>
struct Points {
    const Unit *data;
    std::size_t length;
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    char32_t operator[](std::size_t i) const { return char32_t(data[i]); }
    const Unit *begin() const { return data; }
    const Unit *end() const { return data + length; }
};

// One line under test. Positions are code-point indexes into `points`.
template <typename P>
struct Line {
    // Held by reference: a copy of the caller's view, read back whole just
    // after its halves were written, stalls every line.
    const QStringView &text;
    const P &points;
    int number;
    std::vector<bool> &scratch; // room that lasts from line to line
};

// What is wrong with one line: the whole console message, and where in the
// line (code-point positions) the offending piece lies.
struct Fault {
    QString message;
    std::size_t from = 0;
    std::size_t to = 0;
    FaultKind kind = FaultKind::Other;
};
// The outcome of one line: nothing, or its fault.
using Failure = std::optional<Fault>;

template <typename P>
Failure lineError(const QString &fixedText, const Line<P> &line, std::size_t from, std::size_t to,
                  FaultKind kind = FaultKind::Other)
{
    // One string, made in one piece: a text with an error on every tenth of
    // a million lines makes a hundred thousand of them.
    return Fault{fixedText % DecimalDigits(unsigned(line.number)).text() % QLatin1String(" \"")
                     % line.text % QLatin1Char('"'),
                 from, to, kind};
}

// The vocabulary's names are plain ASCII: a run of code points is a name
// when it has the name's length and its characters, one by one. Compared in
// place, so that no line costs a string of its own for each name it holds;
// only the names that begin with the run's first character are tried, in
// the list's order.
class NameIndex
{
public:
    explicit NameIndex(const QStringList &names)
    {
        for (int i = 0; i < names.size(); ++i) {
            const QString &name = names.at(i);
            Q_ASSERT(!name.isEmpty() && name.at(0).unicode() < 0x80);
            byFirst[name.at(0).unicode()].push_back({name.utf16(), std::size_t(name.size()), i});
        }
    }

    // The name's index, or -1.
    template <typename P>
    int find(const P &p, std::size_t from, std::size_t to) const
    {
        const std::size_t length = to - from;
        if (length == 0 || p[from] >= 0x80)
            return -1;
        for (const Name &name : byFirst[p[from]]) {
            if (name.size != length)
                continue;
            std::size_t k = 1;
            while (k < length && char32_t(name.data[k]) == p[from + k])
                ++k;
            if (k == length)
                return name.index;
        }
        return -1;
    }

private:
    struct Name {
        const ushort *data; // held by the vocabulary's lists, which live on
        std::size_t size;
        int index;
    };
    std::vector<Name> byFirst[0x80];
};

// Every sensor name is two ASCII characters: a table by those two answers
// the name of a route line in one look, where a list of names would be tried
// one after another on every line.
class SensorTable
{
public:
    SensorTable()
    {
        for (auto &row : numbers)
            row.fill(-1);
        const QStringList &names = sens();
        for (int i = 0; i < names.size(); ++i) {
            const QString &name = names.at(i);
            Q_ASSERT(name.size() == 2 && name.at(0).unicode() < 0x80
                     && name.at(1).unicode() < 0x80);
            numbers[name.at(0).unicode()][name.at(1).unicode()] = std::int8_t(i);
        }
    }

    // The sensor's number, or -1.
    template <typename P>
    int find(const P &p, std::size_t from, std::size_t to) const
    {
        if (to - from != 2 || p[from] >= 0x80 || p[from + 1] >= 0x80)
            return -1;
        return numbers[p[from]][p[from + 1]];
    }

private:
    std::array<std::array<std::int8_t, 0x80>, 0x80> numbers;
};

const SensorTable &sensorTable()
{
    static const SensorTable table;
    return table;
}

// These give a number, or -1 for a name that is none: an optional<int>
// comes back through memory, and a line asks for several.
template <typename P>
int sensorAt(const P &p, std::size_t from, std::size_t to)
{
    return sensorTable().find(p, from, to);
}

template <typename P>
int actionAt(const P &p, std::size_t from, std::size_t to)
{
    static const NameIndex english(actsEnglish());
    static const NameIndex spanish(actsSpanish());
    const int found = english.find(p, from, to);
    return found >= 0 ? found : spanish.find(p, from, to);
}

template <typename P>
bool isWordOnly(const P &points)
{
    if (points.empty())
        return false;
    for (char32_t c : points) {
        if (!isWordCharacter(c))
            return false;
    }
    return true;
}

template <typename P>
bool isCommentLine(const P &points)
{
    std::size_t i = 0;
    while (i < points.size() && isBlank(points[i]))
        ++i;
    return i < points.size() && points[i] == U'#';
}

// The device ID that opens a route line: one to three digits at the very
// start, directly followed by the arrow. Gives the length of the digit run,
// 0 when there is no such ID.
template <typename P>
std::size_t leadingId(const P &points, char32_t arrow0, char32_t arrow1)
{
    std::size_t k = 0;
    while (k < points.size() && decimalDigitValue(points[k]) >= 0)
        ++k;
    if (k < 1 || k > 3 || k + 2 > points.size())
        return 0;
    if (points[k] != arrow0 || points[k + 1] != arrow1)
        return 0;
    return k;
}

// The pieces of [from, to) between separators: how many, and where the
// first few lie. A line never needs more than its first four pieces, and
// keeping them in place spares an allocation per piece list.
struct Pieces {
    static constexpr std::size_t Kept = 4;
    std::pair<std::size_t, std::size_t> first[Kept];
    std::size_t count = 0;
};

template <typename P>
Pieces splitAt(const P &points, std::size_t from, std::size_t to, char32_t separator)
{
    Pieces pieces;
    auto add = [&pieces](std::size_t start, std::size_t end) {
        if (pieces.count < Pieces::Kept)
            pieces.first[pieces.count] = {start, end};
        ++pieces.count;
    };
    std::size_t start = from;
    for (std::size_t i = from; i < to; ++i) {
        if (points[i] == separator) {
            add(start, i);
            start = i + 1;
        }
    }
    add(start, to);
    return pieces;
}

template <typename P>
std::size_t findPair(const P &points, char32_t first, char32_t second)
{
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i] == first && points[i + 1] == second)
            return i;
    }
    return points.size();
}

// Where a route line that fails its pattern before the arrow goes wrong:
// what stands before the arrow, or the arrow itself when nothing does or when
// the line is a route of the other kind whose comment holds this arrow.
template <typename P>
std::pair<std::size_t, std::size_t> beforeArrow(const P &p, char32_t arrow0, char32_t arrow1)
{
    const std::size_t arrow = findPair(p, arrow0, arrow1);
    const bool otherKind = arrow0 == U'-' ? leadingId(p, U'<', U'-') != 0
                                          : leadingId(p, U'-', U'>') != 0;
    if (arrow == 0 || otherKind)
        return {arrow, std::min(arrow + 2, p.size())};
    return {0, arrow};
}

// An empty item of a comma-separated list at `at`, which ends at `end`: the
// comma after it, or the one before it when it is the last.
inline std::pair<std::size_t, std::size_t> separatorAt(std::size_t at, std::size_t end,
                                                       std::size_t begin)
{
    if (at < end)
        return {at, at + 1};
    return {at > begin ? at - 1 : at, at > begin ? at : at + 1};
}

template <typename P>
Failure parseSendLine(const Line<P> &line, int &device, SendRecord &record)
{
    const P &p = line.points;
    // ID, "->", the sensor list up to the last colon, the target part after it.
    const auto idLength = leadingId(p, U'-', U'>');
    if (idLength == 0) {
        const auto [from, to] = beforeArrow(p, U'-', U'>');
        return lineError(SendIdNotNumber, line, from, to);
    }
    const std::size_t sensorsFrom = idLength + 2;
    std::size_t colon = p.size();
    for (std::size_t i = p.size(); i-- > sensorsFrom;) {
        if (p[i] == U':') {
            colon = i;
            break;
        }
    }
    if (colon == p.size()) {
        if (sensorsFrom == p.size())
            return lineError(SendIdNotNumber, line, idLength, sensorsFrom);
        return lineError(SendIdNotNumber, line, sensorsFrom, p.size());
    }
    device = digitsValue(p, 0, idLength);

    if (colon == sensorsFrom)
        return lineError(SensorListEmpty, line, colon, colon + 1);
    int mask = 0;
    const SensorTable &sensors = sensorTable();
    // Each name of the list in turn, up to the colon.
    for (std::size_t start = sensorsFrom, i = sensorsFrom; i <= colon; ++i) {
        if (i < colon && p[i] != U',')
            continue;
        const int sensor = sensors.find(p, start, i);
        if (sensor < 0) {
            if (start < i)
                return lineError(SensorInvalid, line, start, i, FaultKind::UnknownSensor);
            // An empty name: the comma that stands where it should be.
            const auto [from, to] = separatorAt(i, colon, sensorsFrom);
            return lineError(SensorInvalid, line, from, to);
        }
        mask |= 1 << sensor;
        start = i + 1;
    }

    const std::size_t targetsFrom = colon + 1;
    if (targetsFrom == p.size())
        return lineError(ReceiveIdNotNumber, line, colon, colon + 1);
    // The target list ends at the comment; blanks around it do not count.
    std::size_t begin = targetsFrom;
    std::size_t end = targetsFrom;
    while (end < p.size() && p[end] != U'#')
        ++end;
    while (begin < end && isBlank(p[begin]))
        ++begin;
    while (end > begin && isBlank(p[end - 1]))
        --end;

    const auto items = splitAt(p, begin, end, U',');
    if (items.count > MaxRanges) {
        return Fault{QStringLiteral("Error: maximum 3 ID ranges for ") + QString::number(device)
                         + QStringLiteral("-> ."),
                     items.first[MaxRanges].first, end, FaultKind::Other};
    }
    record = {(mask >> 8) & 0xff, mask & 0xff, 0, 0, 0, 0, 0, 0};
    int field = 2;
    for (std::size_t item = 0; item < items.count; ++item) {
        const auto [from, to] = items.first[item];
        const auto pieces = splitAt(p, from, to, U'-');
        int low = 0;
        int high = 0;
        if (pieces.count == 1) {
            if (!isDigits(p, from, to)) {
                if (from < to)
                    return lineError(ReceiveIdNotNumber, line, from, to);
                if (begin == end) // nothing but blanks or a comment after the colon
                    return lineError(ReceiveIdNotNumber, line, colon, colon + 1);
                const auto [at, after] = separatorAt(from, end, begin);
                return lineError(ReceiveIdNotNumber, line, at, after);
            }
            low = high = digitsValue(p, from, to);
            if (!isDeviceId(low))
                return lineError(IpRange, line, from, to, FaultKind::OutOfRange);
        } else {
            // Whatever follows a second dash is ignored.
            const auto [fromA, toA] = pieces.first[0];
            const auto [fromB, toB] = pieces.first[1];
            if (!isDigits(p, fromA, toA) || !isDigits(p, fromB, toB))
                return lineError(SyntaxError, line, from, to);
            low = digitsValue(p, fromA, toA);
            high = digitsValue(p, fromB, toB);
            if (!isDeviceId(low))
                return lineError(IpRange, line, fromA, toA, FaultKind::OutOfRange);
            if (!isDeviceId(high))
                return lineError(IpRange, line, fromB, toB, FaultKind::OutOfRange);
        }
        record[field++] = low;
        record[field++] = high;
    }
    return std::nullopt;
}

// A mapping "[digits]" or "[digits,digits]" starting at `at`; gives the
// position after its "]" and the digit runs of its values.
struct Mapping {
    std::size_t end;
    std::optional<std::pair<std::size_t, std::size_t>> first;
    std::pair<std::size_t, std::size_t> last;
};

template <typename P>
std::optional<Mapping> mappingAt(const P &p, std::size_t at)
{
    if (at >= p.size() || p[at] != U'[')
        return std::nullopt;
    auto digitRun = [&p](std::size_t from) {
        std::size_t to = from;
        while (to < p.size() && decimalDigitValue(p[to]) >= 0)
            ++to;
        return to;
    };
    const std::size_t firstFrom = at + 1;
    const std::size_t firstTo = digitRun(firstFrom);
    if (firstTo == firstFrom || firstTo >= p.size())
        return std::nullopt;
    if (p[firstTo] == U']')
        return Mapping{firstTo + 1, std::nullopt, {firstFrom, firstTo}};
    if (p[firstTo] != U',')
        return std::nullopt;
    const std::size_t lastFrom = firstTo + 1;
    const std::size_t lastTo = digitRun(lastFrom);
    if (lastTo == lastFrom || lastTo >= p.size() || p[lastTo] != U']')
        return std::nullopt;
    return Mapping{lastTo + 1, std::make_pair(firstFrom, firstTo), {lastFrom, lastTo}};
}

template <typename P>
Failure parseReceiveLine(const Line<P> &line, int &device, ReceiveRecord &record)
{
    const P &p = line.points;
    // ID, "<-", the sensor up to the last ":<1-3 digits>@", the sender ID,
    // then the shortest action that leaves only a mapping and a comment.
    const auto idLength = leadingId(p, U'<', U'-');
    if (idLength == 0) {
        const auto [from, to] = beforeArrow(p, U'<', U'-');
        return lineError(ReceiveIdNotNumber, line, from, to);
    }
    const std::size_t sensorFrom = idLength + 2;
    std::size_t colon = p.size();
    std::size_t at = p.size();
    for (std::size_t i = p.size(); i-- > sensorFrom;) {
        if (p[i] != U':')
            continue;
        std::size_t j = i + 1;
        while (j < p.size() && decimalDigitValue(p[j]) >= 0)
            ++j;
        const std::size_t digits = j - i - 1;
        if (digits >= 1 && digits <= 3 && j < p.size() && p[j] == U'@') {
            colon = i;
            at = j;
            break;
        }
    }
    if (colon == p.size()) {
        if (sensorFrom == p.size())
            return lineError(ReceiveIdNotNumber, line, idLength, sensorFrom);
        return lineError(ReceiveIdNotNumber, line, sensorFrom, p.size());
    }

    device = digitsValue(p, 0, idLength);
    if (!isDeviceId(device))
        return lineError(ReceiveIdRange, line, 0, idLength, FaultKind::OutOfRange);
    if (colon == sensorFrom)
        return lineError(SensorEmpty, line, colon, colon + 1);
    const int sensor = sensorAt(p, sensorFrom, colon);
    if (sensor < 0)
        return lineError(SensorInvalid, line, sensorFrom, colon, FaultKind::UnknownSensor);

    // The rest of the line from k ends well when it is empty or blanks, "#"
    // and anything after it. The search below stops at the first "#" at the
    // latest (a mapping holds none), so only positions up to it are asked
    // about: those from the blanks just before it on end well.
    const std::size_t actionFrom = at + 1;
    std::size_t hash = actionFrom;
    while (hash < p.size() && p[hash] != U'#')
        ++hash;
    std::size_t blanksFrom = hash;
    while (blanksFrom > actionFrom && isBlank(p[blanksFrom - 1]))
        --blanksFrom;
    auto endsWell = [&](std::size_t k) {
        return k == p.size() || (hash < p.size() && k >= blanksFrom && k <= hash);
    };
    std::size_t actionTo = p.size();
    std::optional<Mapping> mapping;
    for (std::size_t i = actionFrom; i <= p.size(); ++i) {
        // Only a "[" can open a mapping; asking first spares building a
        // Mapping for every other character of the action.
        if (i < p.size() && p[i] == U'[') {
            if (auto m = mappingAt(p, i); m && endsWell(m->end)) {
                actionTo = i;
                mapping = m;
                break;
            }
        }
        if (endsWell(i)) {
            actionTo = i;
            break;
        }
    }
    if (actionTo == actionFrom)
        return lineError(ActionEmpty, line, at, at + 1);
    const int action = actionAt(p, actionFrom, actionTo);
    if (action < 0)
        return lineError(ActionInvalid, line, actionFrom, actionTo, FaultKind::UnknownAction);

    int map1 = AbsentMapValue;
    int map2 = AbsentMapValue;
    if (mapping) {
        if (mapping->first) {
            const auto [from, to] = *mapping->first;
            map1 = digitsValue(p, from, to);
            if (map1 > MaxMapValue)
                return lineError(MapRange, line, from, to, FaultKind::OutOfRange);
        }
        const auto [from, to] = mapping->last;
        map2 = digitsValue(p, from, to);
        if (map2 > MaxMapValue)
            return lineError(MapRange, line, from, to, FaultKind::OutOfRange);
    }
    const int sender = digitsValue(p, colon + 1, at);
    record = {sensor, sender, action, map1, map2};
    return std::nullopt;
}

// Whether a line holds "->" and whether it holds "<-", anywhere.
struct Arrows {
    bool sends = false;
    bool receives = false;
};

template <typename P>
Arrows arrowsIn(const P &points)
{
    Arrows arrows;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i] == U'>')
            arrows.sends |= points[i - 1] == U'-';
        else if (points[i] == U'-')
            arrows.receives |= points[i - 1] == U'<';
    }
    return arrows;
}

// The same on a line's own units: every line is searched to its end, and
// only the units "<" and ">" need a closer look, which a route line holds
// once, in its arrow.
Arrows arrowsIn(const Points<char16_t> &points)
{
    Arrows arrows;
    const char16_t *const p = points.data;
    const std::size_t size = points.size();
    auto at = [&](std::size_t k) {
        if (p[k] == u'>')
            arrows.sends |= k > 0 && p[k - 1] == u'-';
        else if (p[k] == u'<')
            arrows.receives |= k + 1 < size && p[k + 1] == u'-';
    };
#ifdef __SSE2__
    if (size >= 8) {
        const __m128i greater = _mm_set1_epi16(u'>');
        const __m128i less = _mm_set1_epi16(u'<');
        // Blocks of eight, the last one flush with the end (it may look at
        // some units again, which changes nothing).
        for (std::size_t from = 0;; from += 8) {
            from = std::min(from, size - 8);
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
            unsigned marks = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi16(units, greater), _mm_cmpeq_epi16(units, less))));
            while (marks != 0) {
                const unsigned bit = unsigned(__builtin_ctz(marks));
                at(from + bit / 2);
                marks &= ~(3u << bit);
            }
            if (from + 8 == size)
                return arrows;
        }
    }
#endif
    for (std::size_t k = 0; k < size; ++k)
        at(k);
    return arrows;
}

// Files a line's record under its device, with the line's number beside it,
// as far as the caller asked for them.
template <typename Record>
void keepRecord(std::map<int, std::vector<Record>> &table, std::map<int, std::vector<int>> &lines,
                std::vector<LineRecord> &records, RecordTables *tables, int device,
                const Record &record, int number, TextVerifier::Keep keep)
{
    if (keep == TextVerifier::Keep::LineRecords) {
        LineRecord made;
        if constexpr (std::is_same_v<Record, SendRecord>)
            made = LineRecord::send(device, record, number);
        else
            made = LineRecord::receive(device, record, number);
        records.push_back(made);
        // While the record is at hand, rather than in another pass over a
        // million of them.
        if (tables)
            tables->add(made);
        return;
    }
    if (keep == TextVerifier::Keep::VerdictOnly)
        return;
    table[device].push_back(record);
    if (keep == TextVerifier::Keep::TablesAndLines)
        lines[device].push_back(number);
}

// The common forms of a valid route line, read in one pass over its own
// units: "ID->S,S:T,T-T" and "ID<-S:ID@Action[m,m]", each perhaps followed by
// a comment. The full reading below takes several passes for every line;
// this one gives up, and leaves the line to it, at anything else: a
// character beyond ASCII before the comment, a blank other than before the
// comment, a number of more than three digits or out of range, a name not in
// the vocabulary, a comment holding ":", "<" or ">" (which the full reading
// may read as part of the route). What it does take, the full reading takes
// alike, with the same record.
enum class QuickLine { Other, Send, Receive };

inline bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isAsciiWord(char16_t c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// One to three ASCII digits from `k`: their value, with `k` moved past them;
// -1 when there are none or more.
inline int quickNumber(const char16_t *p, std::size_t size, std::size_t &k)
{
    const std::size_t from = k;
    int value = 0;
    while (k < size && isAsciiDigit(p[k])) {
        if (k - from == 3)
            return -1;
        value = value * 10 + (p[k] - u'0');
        ++k;
    }
    return k == from ? -1 : value;
}

// Whether the line ends well from `k` for the quick reading: there, or at a
// comment after blanks, or (where the full reading drops them) at blanks.
inline bool quickEnd(const char16_t *p, std::size_t size, std::size_t k, bool blanksAtEnd)
{
    const std::size_t from = k;
    while (k < size && (p[k] == u' ' || p[k] == u'\t'))
        ++k;
    if (k == size)
        return k == from || blanksAtEnd;
    if (p[k] != u'#')
        return false;
    for (++k; k < size; ++k) {
        if (p[k] == u':' || p[k] == u'<' || p[k] == u'>')
            return false;
    }
    return true;
}

QuickLine quickLine(const Points<char16_t> &points, int &device, SendRecord &send,
                    ReceiveRecord &receive)
{
    const char16_t *const p = points.data;
    const std::size_t size = points.size();
    std::size_t k = 0;
    const int id = quickNumber(p, size, k);
    if (id < 0 || k + 2 > size)
        return QuickLine::Other;
    const SensorTable &sensors = sensorTable();
    if (p[k] == u'-' && p[k + 1] == u'>') {
        k += 2;
        int mask = 0;
        for (;;) {
            if (k + 3 > size)
                return QuickLine::Other;
            const int sensor = sensors.find(points, k, k + 2);
            if (sensor < 0)
                return QuickLine::Other;
            mask |= 1 << sensor;
            k += 2;
            if (p[k] == u':')
                break;
            if (p[k] != u',')
                return QuickLine::Other;
            ++k;
        }
        ++k;
        SendRecord record = {(mask >> 8) & 0xff, mask & 0xff, 0, 0, 0, 0, 0, 0};
        for (int field = 2;; ++k) {
            const int low = quickNumber(p, size, k);
            if (!isDeviceId(low))
                return QuickLine::Other;
            int high = low;
            if (k < size && p[k] == u'-') {
                ++k;
                high = quickNumber(p, size, k);
                if (!isDeviceId(high))
                    return QuickLine::Other;
            }
            record[field++] = low;
            record[field++] = high;
            if (k == size || p[k] != u',')
                break;
            if (field == int(record.size()))
                return QuickLine::Other;
        }
        if (!quickEnd(p, size, k, true))
            return QuickLine::Other;
        device = id;
        send = record;
        return QuickLine::Send;
    }
    if (p[k] != u'<' || p[k + 1] != u'-' || !isDeviceId(id))
        return QuickLine::Other;
    k += 2;
    if (k + 3 > size || p[k + 2] != u':')
        return QuickLine::Other;
    const int sensor = sensors.find(points, k, k + 2);
    if (sensor < 0)
        return QuickLine::Other;
    k += 3;
    const int sender = quickNumber(p, size, k);
    if (sender < 0 || k == size || p[k] != u'@')
        return QuickLine::Other;
    const std::size_t actionFrom = ++k;
    while (k < size && isAsciiWord(p[k]))
        ++k;
    const int action = actionAt(points, actionFrom, k);
    if (action < 0)
        return QuickLine::Other;
    int map1 = AbsentMapValue;
    int map2 = AbsentMapValue;
    if (k < size && p[k] == u'[') {
        ++k;
        map2 = quickNumber(p, size, k);
        if (map2 < 0 || map2 > MaxMapValue || k == size)
            return QuickLine::Other;
        if (p[k] == u',') {
            ++k;
            map1 = map2;
            map2 = quickNumber(p, size, k);
            if (map2 < 0 || map2 > MaxMapValue || k == size)
                return QuickLine::Other;
        }
        if (p[k] != u']')
            return QuickLine::Other;
        ++k;
    }
    if (!quickEnd(p, size, k, false))
        return QuickLine::Other;
    device = id;
    receive = {sensor, sender, action, map1, map2};
    return QuickLine::Receive;
}

template <typename P>
Failure checkLine(const Line<P> &line, Verification &result, RecordTables *tables,
                  TextVerifier::Keep keep)
{
    if constexpr (std::is_same_v<P, Points<char16_t>>) {
        int device = 0;
        SendRecord send;
        ReceiveRecord receive;
        switch (quickLine(line.points, device, send, receive)) {
        case QuickLine::Send:
            if (keep != TextVerifier::Keep::VerdictOnly)
                keepRecord(result.send, result.sendLines, result.records, tables, device, send,
                           line.number, keep);
            return std::nullopt;
        case QuickLine::Receive:
            if (keep != TextVerifier::Keep::VerdictOnly)
                keepRecord(result.receive, result.receiveLines, result.records, tables, device,
                           receive, line.number, keep);
            return std::nullopt;
        case QuickLine::Other:
            break;
        }
    }
    if (isWordOnly(line.points))
        return lineError(SyntaxError, line, 0, line.points.size());
    if (isCommentLine(line.points))
        return std::nullopt;
    // A line may hold both arrows; it is then read as both kinds, and no
    // line can be both, so it always fails one way or the other. Its send
    // record is filed only once the receive reading has passed too, so that a
    // run that goes on after errors keeps nothing of a faulty line.
    const Arrows arrows = arrowsIn(line.points);
    const bool sends = arrows.sends;
    int sender = 0;
    SendRecord sendRecord;
    if (sends) {
        if (auto failure = parseSendLine(line, sender, sendRecord))
            return failure;
    }
    if (arrows.receives) {
        int receiver = 0;
        ReceiveRecord record;
        if (auto failure = parseReceiveLine(line, receiver, record))
            return failure;
        if (keep != TextVerifier::Keep::VerdictOnly)
            keepRecord(result.receive, result.receiveLines, result.records, tables, receiver,
                       record, line.number, keep);
    }
    if (sends && keep != TextVerifier::Keep::VerdictOnly)
        keepRecord(result.send, result.sendLines, result.records, tables, sender, sendRecord,
                   line.number, keep);
    return std::nullopt;
}

} // namespace

Verification verifyText(const QString &text)
{
    TextVerifier verifier;
    verifier.add(text);
    return verifier.finish();
}

void TextVerifier::checkOneLine(QStringView text)
{
    if (stopped)
        return;
    ++number;
    Failure failure;
    const bool surrogates = lineHasSurrogates;
    lineHasSurrogates = false;
    RecordTables *const tables = gathering && keep == Keep::LineRecords ? &result.tables : nullptr;
    if (inPlace && !surrogates) {
        const Points<char16_t> units{text.utf16(), std::size_t(text.size())};
        failure = checkLine(Line<Points<char16_t>>{text, units, number, scratch}, result, tables,
                            keep);
    } else {
        assignCodePoints(text, points);
        const Points<char32_t> decoded{points.data(), points.size()};
        failure = checkLine(Line<Points<char32_t>>{text, decoded, number, scratch}, result, tables,
                            keep);
    }
    if (!failure)
        return;
    if (!result.error) {
        result.error = true;
        result.errorLine = number;
        result.console << failure->message;
    }
    if (!everyError) {
        stopped = true;
        return;
    }
    // Positions in a decoded line count code points; the line's own units
    // count a character beyond the Basic Multilingual Plane twice.
    int from = int(failure->from);
    int to = int(failure->to);
    if (!inPlace || surrogates) {
        const auto units = [&text](std::size_t points) {
            int unit = 0;
            for (std::size_t k = 0; k < points && unit < text.size(); ++k)
                unit += text.at(unit).isHighSurrogate() && unit + 1 < text.size() ? 2 : 1;
            return unit;
        };
        from = units(failure->from);
        to = units(failure->to);
    }
    // The piece is kept for an unknown name, which may have a better one; a
    // text often misspells one name on many lines, and those share it.
    QString piece;
    if (failure->kind == FaultKind::UnknownSensor || failure->kind == FaultKind::UnknownAction) {
        const QStringView written = text.mid(from, to - from);
        if (written != QStringView(lastPiece))
            lastPiece = written.toString();
        piece = lastPiece;
    }
    result.errors.push_back(
        {number, std::move(failure->message), from, to - from, failure->kind, std::move(piece)});
}

void TextVerifier::expect(std::size_t characters)
{
    // A route line of a real text runs to twenty characters and more: one
    // record per sixteen leaves room for them all in most texts, in a block
    // that large pages can hold, and the list grows as any does should more
    // come.
    if (keep == Keep::LineRecords)
        result.records.reserve(std::max(result.records.capacity(), characters / 16 + 1));
}

void TextVerifier::add(QStringView piece)
{
    // Lines are looked at one by one in place, so that a large text is never
    // held a second time as a list of lines; one buffer serves every line.
    const QChar *const data = piece.data();
    const int size = int(piece.size());
    if (size == 0 || stopped)
        return;
    if (keep == Keep::LineRecords) {
        // A line holds one record at most, and the shortest line that holds
        // one ("2->t1:3") has seven characters and its line feed: room for
        // that many up front spares copying the records as the list grows,
        // and lets the memory of one check serve the next, without reading
        // the piece an extra time to count its lines. Should more come, the
        // list grows as any does.
        const std::size_t most = result.records.size() + std::size_t(size) / 8 + 1;
        if (most > result.records.capacity())
            result.records.reserve(std::max(most, 2 * result.records.capacity()));
    }
    any = true;
    int start = 0;
    // The LF of a CR LF cut between two pieces belongs to the CR.
    if (afterCr && data[0] == QLatin1Char('\n'))
        start = 1;
    afterCr = false;
    const char16_t *const units = reinterpret_cast<const char16_t *>(data);
    int i = start;
    while (i < size) {
        // Printable ASCII, the bulk of a configuration, is neither a line
        // boundary nor a surrogate.
        i = int(skipPlainUnits(units + i, units + size) - units);
        if (i == size)
            break;
        const char16_t c = units[i];
        if (!isLineBoundary(c)) {
            lineHasSurrogates |= (c & 0xf800) == 0xd800;
            ++i;
            continue;
        }
        if (partial.isEmpty()) {
            checkOneLine(QStringView(data + start, i - start));
        } else {
            partial.append(data + start, i - start);
            checkOneLine(partial);
            partial.clear();
        }
        if (stopped)
            return;
        if (c == u'\r') {
            if (i + 1 == size)
                afterCr = true;
            else if (data[i + 1] == QLatin1Char('\n'))
                ++i;
        }
        start = ++i;
    }
    partial.append(data + start, size - start);
}

Verification TextVerifier::finish()
{
    result.console.prepend(QStringLiteral("Parsing..."));
    if (!any) {
        result.error = true;
        result.console << QStringLiteral("Error: empty file.");
        if (everyError)
            result.errors.push_back({0, result.console.last(), 0, 0, FaultKind::Other, {}});
        return std::move(result);
    }
    // A boundary at the very end closed the last line without opening another.
    if (!partial.isEmpty())
        checkOneLine(partial);
    if (stopped)
        return std::move(result);
    result.keylist = keep == Keep::LineRecords ? deviceList(result.records)
                                               : deviceList(result.send, result.receive);
    if (result.error) // gone on after errors: the good lines' tables, no verdict
        return std::move(result);
    result.console << QStringLiteral("Verified... OK.");
    return std::move(result);
}

} // namespace kvc
