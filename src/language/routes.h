#pragma once

#include "records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace kvc {

struct Verification;

// Line numbers (counted from 1) parallel to a table: lines[d][i] is the line
// of record i of device d.
using LineTable = std::map<int, std::vector<int>>;

struct LineStore;

// Ascending line numbers held as a slice of a store that many lists share:
// a thousand routes that come from the same thousand send lines hold those
// lines once, not a thousand times. Copying a list copies no numbers. A
// route that several groups of alike send lines reach holds the groups'
// slices and merges them only when its numbers are read: a table cell wants
// the first three and the count, which takes no merging at all.
class LineList
{
public:
    LineList() = default;
    // One line needs no store: the list holds it itself.
    explicit LineList(int line) : from(line), count(1) {}
    LineList(std::initializer_list<int> lines);
    explicit LineList(std::vector<int> lines);
    LineList(std::shared_ptr<const LineStore> store, std::size_t from, std::size_t count);
    // A list made of several slices of `store`: the lines of the groups
    // that send key `from`, `count` numbers in all, none in two groups.
    static LineList merged(std::shared_ptr<const LineStore> store, std::size_t from,
                           std::size_t count);

    // A merged list is merged on the first call and kept so.
    const int *begin() const;
    const int *end() const { return begin() + size(); }
    std::size_t size() const { return count & SizeMask; }
    bool empty() const { return size() == 0; }
    int front() const;
    int back() const;
    int operator[](std::size_t i) const { return begin()[i]; }
    // The first n numbers (fewer when the list is shorter) into `out`;
    // merges no more than that.
    std::size_t head(int *out, std::size_t n) const;
    // Every number in order, merged on the way and never kept.
    void forEach(const std::function<void(int)> &visit) const;
    std::vector<int> toVector() const;
    bool operator==(const LineList &other) const;
    // The same numbers held in the same place: a copy of this list (the
    // routes of one sender, sensor and receiver share theirs). Cheap, and
    // false for equal lists kept apart.
    bool sharesWith(const LineList &other) const
    {
        return store == other.store && from == other.from && count == other.count;
    }
    bool operator!=(const LineList &other) const { return !(*this == other); }

private:
    static constexpr std::uint32_t MergedBit = 0x80000000u;
    static constexpr std::uint32_t SizeMask = 0x7fffffffu;
    bool isMerged() const { return (count & MergedBit) != 0; }

    std::shared_ptr<const LineStore> store;
    std::int32_t from =
        0; // where the slice (or the parts) begins, or the one line itself without a store
    std::uint32_t count = 0; // how many numbers, with MergedBit for a merged list
};

// What can be wrong with routes that Verify accepts. The order is the order
// of importance: a route with several findings is shown by the first.
enum class FindingKind {
    SenderOutOfRange, // a send line of a device outside 2-254: Upload passes over it
    NeverProgrammed,  // a target device that no line of the configuration programs
    NeverFires,       // a receive line whose sender never sends it that sensor
    NotHandled,       // a sensor sent to a device with no receive line for it
    DuplicateReceive, // two receive lines of one device for one sensor and sender
    EmptyRange,       // a range written backwards (9-5), which names no device
};
constexpr int FindingKindCount = 6;

// Short name of a kind ("never fires"), and a colour for it as #rrggbb, light
// enough to stand behind dark text.
QString findingName(FindingKind kind);
QString findingColour(FindingKind kind);
// The colour of a route without findings.
QString routeOkColour();

// One sensor of one sender as it reaches one receiver: a receive record with
// the send lines that carry its sensor there, or, when the receiver has no
// receive record for it, the send lines alone.
struct Route {
    int sender = 0;
    int sensor = 0;
    int receiver = 0;
    int action = -1; // -1: no receive record
    int map1 = AbsentMapValue;
    int map2 = AbsentMapValue;
    LineList sendLines;    // ascending; empty when the route never fires
    int receiveLine = 0;   // 0: no receive record
    unsigned findings = 0; // bit (1 << FindingKind) per finding

    bool has(FindingKind kind) const { return findings & (1u << int(kind)); }
    bool clean() const { return findings == 0; }
    // The most important finding; only meaningful when !clean().
    FindingKind mainFinding() const;
    // The receive line, or else the first send line.
    int firstLine() const;
};

struct Finding {
    FindingKind kind;
    LineList lines; // ascending, at least one
    QString text;   // what is wrong, without the line numbers
};

struct RouteMap {
    // Ordered by sender, receiver, sensor, then receive line.
    std::vector<Route> routes;
    // Ordered by first line, then kind.
    std::vector<Finding> findings;
};

// Resolves the routes of one successful Verify. The line tables run parallel
// to the send and receive tables; keylist is the device list, the devices
// that the configuration programs.
RouteMap resolveRoutes(const SendTable &send, const ReceiveTable &receive,
                       const DeviceList &keylist, const LineTable &sendLines,
                       const LineTable &receiveLines);
RouteMap resolveRoutes(const Verification &verification);

// The findings of one successful Verify with their lines, as resolveRoutes
// gives them, for a caller that wants no routes.
std::vector<Finding> routeFindings(const Verification &verification);

struct RouteResolution;

// Asked now and then by a long resolution, between its steps and every so
// many records, groups or keys within one: once it answers true the work is
// given up by throwing WorkStopped. Empty: never asked.
using StopAsked = std::function<bool()>;
struct WorkStopped {};

// The findings of one successful Verify line by line, for a caller that
// shows a warning on every line a finding names: visit(line, kind, text,
// several) for each line of each finding, in line order, a line's findings
// in the order of routeFindings. `several` is the whole finding when it names
// more than one line (its text is `text`), null otherwise.
class LineFindings
{
public:
    // With keepRoutes the routes are resolved in the same walk (takeRoutes).
    // With `stop`, see StopAsked.
    explicit LineFindings(const Verification &verification, bool keepRoutes = false,
                          const StopAsked &stop = {});
    ~LineFindings();
    // One per line of each finding.
    std::size_t count() const;
    using Visit = std::function<void(int line, FindingKind kind, const QString &text,
                                     const Finding *several)>;
    void forEach(const Visit &visit) const;
    // The routes and findings as resolveRoutes gives them; once, and only
    // when made with keepRoutes.
    RouteMap takeRoutes();

private:
    std::unique_ptr<RouteResolution> made;
};

// "line 4: never fires: device 3 waits ..." or "lines 3, 4: duplicate: ...";
// a finding of more than `shown` lines names the first ones and how many more.
QString findingLine(const Finding &finding, int shown = 5);
// "4", "4, 9", "4-6, 9": ascending numbers with runs written as ranges.
QString numberRuns(const std::vector<int> &numbers);
// "4, 9, 17": the numbers, or, past `shown` of them, "4, 9, 17 and 1,996 more".
QString shortList(const LineList &numbers, int shown);
// 1996 as "1,996".
QString groupedNumber(std::size_t number);
// The action's name as the English row writes it (the Spanish one for 20),
// and its mapping as in a receive line: "", "[20]" or "[10,20]".
QString actionName(int action);
QString mappingText(int map1, int map2);

// The routes as a Graphviz graph: devices as nodes, one edge per sender,
// receiver and kind of finding, labelled with its sensors and actions (the
// first EdgeLabelLines of them). Above LargeGraphEdges pairs of sender and
// receiver the graph asks for Graphviz's sfdp layout instead and has one
// unlabelled edge per pair, so that 253 devices sending to each other still
// draw in seconds.
constexpr int EdgeLabelLines = 8;
constexpr std::size_t LargeGraphEdges = 200;
QString routesDot(const RouteMap &map, const DeviceList &keylist);

} // namespace kvc
