/*
 * Judges the datagrams sent to each device address against the programming sequence and gathers
 * the records that the sequences carry. Each datagram passes through decodeDatagram(), then a
 * lookup of its address and type tags, then follow(), which moves that device's step and stores
 * its records. A closing "/endprog" copies the records into a per-address result, from which the
 * send and receive tables are built on request. Calls must come in arrival order, since the gap
 * check and the steps depend on the datagram before; finish() comes last and reports the sequences
 * still open.
 */
#include "follower.h"

#include "datagram.h"

#include <QRegularExpression>

#include <algorithm>

namespace kvc {

namespace {

// Upper bound for each argument of a "/send" or "/receive". The fault text in follow() spells out
// 0-999 itself, so the two must change together.
constexpr int LargestValue = 999;

struct Expected {
    const char *path;
    const char *tags;
};
// The tags include the comma because decodeDatagram() puts one in front. The number of i's must
// match the record sizes in follow(): eight for "/send", five for "/receive".
const Expected Messages[] = {
    {"/initprog", ",i"}, {"/send", ",iiiiiiii"}, {"/receive", ",iiiii"},
    {"/commit", ",i"},   {"/endprog", ",i"},
};

const Expected *expectedFor(const QByteArray &path)
{
    for (const Expected &expected : Messages) {
        if (path == expected.path)
            return &expected;
    }
    return nullptr;
}

// Needs at least N arguments and does not check. follow() calls it only when the tags matched, so
// ",iiiiiiii" has already guaranteed the eight integers that N = 8 copies.
template <std::size_t N>
std::array<int, N> recordOf(const std::vector<std::int32_t> &args)
{
    std::array<int, N> record{};
    std::copy_n(args.begin(), N, record.begin());
    return record;
}

QString seconds(qint64 microseconds)
{
    return QString::number(double(microseconds) / 1e6, 'f', 3);
}

} // namespace

// Faults are collected in the report and added to the running total once at the end, so follow()
// must not count its own.
DeviceReport ProgrammingFollower::datagram(const QString &address, qint64 arrival,
                                           const QByteArray &bytes, qint64 lostBefore)
{
    DeviceReport report;
    Device &device = devices[address];
    if (lostBefore > 0) {
        report.faults << QStringLiteral("%1 datagrams lost before this one: the receive buffer "
                                        "was full")
                             .arg(lostBefore);
        lost += lostBefore;
    }
    // `seen` keeps a device's first datagram from being measured against the initial arrival time
    // of 0. A gap of exactly 250000 microseconds passes; 249999 is a fault.
    if (device.seen && arrival - device.lastArrival < MessageGapMicroseconds) {
        report.faults << QStringLiteral("%1 s after the previous message, less than 0.25 s")
                             .arg(seconds(arrival - device.lastArrival));
    }
    // Set before decoding, so a malformed datagram also starts a new gap.
    device.seen = true;
    device.lastArrival = arrival;

    const DecodedDatagram decoded = decodeDatagram(bytes);
    if (!decoded.ok) {
        // The first 64 bytes say enough; a flood of hex would say less.
        QString shown = QString::fromLatin1(bytes.left(64).toHex());
        if (bytes.size() > 64)
            shown += QStringLiteral("...");
        report.faults << QStringLiteral("malformed datagram of %1 bytes (%2): %3")
                             .arg(bytes.size())
                             .arg(decoded.fault, shown);
    } else {
        report.message = decoded.shownPath;
        if (!decoded.arguments.isEmpty())
            report.message += QLatin1Char(' ') + decoded.arguments.join(QLatin1Char(' '));
        const Expected *expected = expectedFor(decoded.path);
        if (!expected) {
            report.faults << QStringLiteral("unknown OSC address %1").arg(decoded.shownPath);
        } else {
            const bool tagsRight = decoded.tags == expected->tags;
            if (!tagsRight) {
                // The path equals a known one here and can be shown raw, but the tags are the
                // sender's and need their printable form. One arg() call fills all three places,
                // so a "%3" inside the tags is not taken for a placeholder.
                report.faults << QStringLiteral("%1 with type tags %2, not %3")
                                     .arg(QString::fromLatin1(decoded.path), decoded.shownTags,
                                          QLatin1String(expected->tags));
            }
            // Called even with wrong tags, with no arguments, so that the step still advances and
            // one bad message does not make the following ones look out of order.
            follow(device, deviceIdOf(address), decoded.path,
                   tagsRight ? decoded.ints : std::vector<std::int32_t>{}, tagsRight, report);
            // follow() has already raised `complete`, so the first closed sequence gets order 1. A
            // later sequence at the same address replaces the entry, even if it holds fewer
            // records.
            if (report.programmed)
                programmed[address] = {deviceIdOf(address), complete, device.send, device.receive};
        }
    }
    faults += report.faults.size();
    return report;
}

// Advances one device's step for a known path. A fault seldom stops the work: out-of-range values
// and records in the wrong order are reported and still stored.
void ProgrammingFollower::follow(Device &device, int id, const QByteArray &path,
                                 const std::vector<std::int32_t> &args, bool tagsRight,
                                 DeviceReport &report)
{
    const QString name = QString::fromLatin1(path);
    const bool isRecord = path == "/send" || path == "/receive";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (isRecord && (args[i] < 0 || args[i] > LargestValue)) {
            report.faults << QStringLiteral("%1 value %2 (argument %3) outside 0-999")
                                 .arg(name)
                                 .arg(args[i])
                                 .arg(i + 1);
        } else if (!isRecord && args[i] != 0) {
            report.faults << QStringLiteral("%1 carries %2, not 0").arg(name).arg(args[i]);
        }
    }

    if (path == "/initprog") {
        if (device.step != Step::Idle) {
            report.faults << QStringLiteral("/initprog before the previous sequence's /endprog");
        }
        // A restart in mid-sequence drops the records gathered so far, while the result of the
        // last closed sequence stays in `programmed`.
        device.step = Step::Started;
        device.send.clear();
        device.receive.clear();
        device.notKept = 0;
        return;
    }
    // Without an open sequence nothing is stored and the step stays Idle, so each such message
    // gets this fault until "/initprog" arrives.
    if (device.step == Step::Idle) {
        report.faults << QStringLiteral("%1 before /initprog").arg(name);
        return;
    }
    if (isRecord && tagsRight
        && device.send.size() + device.receive.size() >= std::size_t(MaxSequenceRecords)) {
        // Only the first surplus record is reported here; the rest are counted, and "/endprog"
        // gives the total. With 8200 well-tagged records that is one fault now and "8 records" at
        // the end.
        if (device.notKept++ == 0) {
            report.faults << QStringLiteral("more than %1 records in one sequence: the rest are "
                                            "not kept")
                                 .arg(MaxSequenceRecords);
        }
        // Keeps the surplus record from being stored below, while its order is still checked.
        tagsRight = false;
    }
    if (path == "/send") {
        // A late "/send" leaves the step alone, so going back to Sending cannot hide that
        // "/receive" or "/commit" has already come.
        if (device.step == Step::Receiving)
            report.faults << QStringLiteral("/send after /receive");
        else if (device.step == Step::Committed)
            report.faults << QStringLiteral("/send after /commit");
        else
            device.step = Step::Sending;
        if (tagsRight)
            device.send.push_back(recordOf<8>(args));
    } else if (path == "/receive") {
        if (device.step == Step::Committed)
            report.faults << QStringLiteral("/receive after /commit");
        else
            device.step = Step::Receiving;
        if (tagsRight)
            device.receive.push_back(recordOf<5>(args));
    } else if (path == "/commit") {
        if (device.step == Step::Committed)
            report.faults << QStringLiteral("a second /commit");
        device.step = Step::Committed;
    } else if (path == "/endprog") {
        if (device.step != Step::Committed)
            report.faults << QStringLiteral("/endprog before /commit");
        if (device.notKept > 0) {
            report.faults << QStringLiteral("%1 records beyond the first %2 of the sequence were "
                                            "not kept")
                                 .arg(device.notKept)
                                 .arg(MaxSequenceRecords);
        }
        // The record lists stay filled until the next "/initprog", because datagram() copies them
        // after this returns.
        device.step = Step::Idle;
        report.programmed = true;
        // A device without records of a kind gets no entry, rather than an empty one.
        if (!device.send.empty())
            report.send[id] = device.send;
        if (!device.receive.empty())
            report.receive[id] = device.receive;
        ++complete;
    }
}

std::map<QString, DeviceReport> ProgrammingFollower::finish(
    const std::map<QString, qint64> &lostAtEnd)
{
    std::map<QString, DeviceReport> reports;
    for (const auto &[address, count] : lostAtEnd) {
        if (count <= 0)
            continue;
        // An address may appear here without ever having had a datagram read. However many were
        // lost, it counts as one fault.
        reports[address].faults << QStringLiteral("%1 datagrams lost after the last one read: the "
                                                  "receive buffer was full")
                                       .arg(count);
        lost += count;
        ++faults;
    }
    for (auto &[address, device] : devices) {
        if (device.step != Step::Idle) {
            reports[address].faults << QStringLiteral("sequence unfinished, no /endprog");
            // Back to Idle, so a second call does not report the same sequence again. Its records
            // do not reach the tables.
            device.step = Step::Idle;
            ++faults;
        }
    }
    return reports;
}

// The map is sorted by address text, so closing order has to be restored by sorting. The pointers
// lead into `programmed` and hold only while its entries stay in place.
std::vector<const ProgrammingFollower::Programmed *> ProgrammingFollower::inProgrammingOrder() const
{
    std::vector<const Programmed *> ordered;
    for (const auto &entry : programmed)
        ordered.push_back(&entry.second);
    std::sort(ordered.begin(), ordered.end(),
              [](const Programmed *a, const Programmed *b) { return a->order < b->order; });
    return ordered;
}

SendTable ProgrammingFollower::sendTable() const
{
    SendTable table;
    for (const Programmed *records : inProgrammingOrder()) {
        table.erase(records->id);
        if (!records->send.empty())
            table[records->id] = records->send;
    }
    return table;
}

ReceiveTable ProgrammingFollower::receiveTable() const
{
    ReceiveTable table;
    for (const Programmed *records : inProgrammingOrder()) {
        table.erase(records->id);
        if (!records->receive.empty())
            table[records->id] = records->receive;
    }
    return table;
}

QStringList expandAddresses(const QString &text, QString *error)
{
    // Decimal numbers without leading zeros, so that no number can be read
    // as octal the way inet_aton reads 010.
    static const QRegularExpression form(QStringLiteral(
        "^((?:(?:0|[1-9][0-9]{0,2})\\.){3})(0|[1-9][0-9]{0,2})(?:-(0|[1-9][0-9]{0,2}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    bool fits = match.hasMatch();
    if (fits) {
        // The first capture ends in a dot, as in "127.0.0.", which would otherwise give an empty
        // last part.
        const QStringList prefixNumbers = match.captured(1).split(QLatin1Char('.'),
                                                                  Qt::SkipEmptyParts);
        for (const QString &number : prefixNumbers)
            fits = fits && number.toInt() <= 255;
    }
    const int first = match.captured(2).toInt();
    const int last = match.captured(3).isEmpty() ? first : match.captured(3).toInt();
    if (!fits || first > 255 || last > 255) {
        *error = QStringLiteral("'%1' is no IPv4 address such as 127.0.0.2 "
                                "or range such as 127.0.0.2-21")
                     .arg(text);
        return {};
    }
    if (first > last) {
        *error = QStringLiteral("the range '%1' ends before it begins").arg(text);
        return {};
    }
    QStringList addresses;
    for (int n = first; n <= last; ++n)
        addresses << match.captured(1) + QString::number(n);
    return addresses;
}

int deviceIdOf(const QString &address)
{
    // With no dot, lastIndexOf() gives -1 and the whole text is read; text that is no number gives
    // 0.
    return address.mid(address.lastIndexOf(QLatin1Char('.')) + 1).toInt();
}

} // namespace kvc

namespace kvc {

QStringList reportLines(const QString &lead, const DeviceReport &report)
{
    QStringList lines;
    if (!report.message.isEmpty())
        lines << lead + QLatin1Char(' ') + report.message;
    for (const QString &fault : report.faults)
        lines << lead + QStringLiteral(" fault: ") + fault;
    // Both tables are printed for a closed sequence, even when one is empty.
    if (report.programmed) {
        lines << QStringLiteral("send: ") + tableText(report.send)
              << QStringLiteral("receive: ") + tableText(report.receive);
    }
    return lines;
}

} // namespace kvc
