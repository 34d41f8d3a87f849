/*
 * Turns upload jobs, stop requests, console text, progress and outcomes into lines of text and
 * back. Each line is a keyword followed by fields with single blanks between them. The writers end
 * each line with a line feed, while the readers expect it already removed. A job goes out through
 * jobText and is rebuilt line by line in JobReader until "go"; readWindowLine and readChildLine
 * read single messages. Writer and reader agree only by field order and count, so a change to one
 * needs the same change in the other.
 */
#include "childprotocol.h"

#include <QList>

namespace kvc::childprotocol {

namespace {

// Only what would end the line, and the escape itself, are escaped: console
// text is most of what goes through, and a parallel upload of many devices
// sends tens of megabytes of it.
QByteArray encoded(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

QString decoded(const QByteArray &field)
{
    // Copied a run at a time between escapes: console lines run to tens of
    // kilobytes.
    const int size = int(field.size());
    QByteArray bytes;
    bytes.reserve(size);
    int from = 0;
    // A lone backslash at the very end has no partner, so the loop stops there and the last append
    // copies it as it is.
    for (int i = int(field.indexOf('\\')); i >= 0 && i + 1 < size;
         i = int(field.indexOf('\\', from))) {
        bytes.append(field.constData() + from, i - from);
        const char next = field.at(i + 1);
        // Any character other than n and r stands for itself, which is how a doubled backslash
        // becomes one.
        bytes += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        // Both characters are skipped, so the second backslash of a pair is not taken for the
        // start of another escape.
        from = i + 2;
    }
    bytes.append(field.constData() + from, size - from);
    return QString::fromUtf8(bytes);
}

// The text after the first `fields` blank-separated fields: a text field is
// always the last of its line and may hold blanks.
QByteArray restAfter(const QByteArray &line, int fields)
{
    // With fields = 5, "device 7 1 3 9 no answer" gives "no answer". A line with fewer blanks than
    // asked for gives an empty text.
    int at = 0;
    for (int i = 0; i < fields; ++i) {
        at = line.indexOf(' ', at);
        if (at < 0)
            return QByteArray();
        ++at;
    }
    return line.mid(at);
}

// Joins the IDs with commas and no blanks, as in "3,5,9", so that a list stays one field. An empty
// list becomes "-", because readIds refuses an empty field.
QByteArray idsField(const std::vector<int> &ids)
{
    if (ids.empty())
        return QByteArray("-");
    QByteArray field;
    for (int id : ids) {
        if (!field.isEmpty())
            field += ',';
        field += QByteArray::number(id);
    }
    return field;
}

// Reverses idsField. An empty piece, as in "3,,5", is no number and fails the whole list; ids then
// holds a partial result that must not be used.
bool readIds(const QByteArray &field, std::vector<int> &ids)
{
    ids.clear();
    if (field == "-")
        return true;
    for (const QByteArray &piece : field.split(',')) {
        bool ok = false;
        ids.push_back(piece.toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Reads every field from index first on. Having none left is a success with no values, which lets
// a bare "devices" line stand for an empty list. After a failure values is incomplete.
bool readInts(const QList<QByteArray> &fields, int first, std::vector<int> &values)
{
    values.clear();
    for (int i = first; i < fields.size(); ++i) {
        bool ok = false;
        values.push_back(fields.at(i).toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QByteArray jobText(const UploadJob &job, const QString &prefix)
{
    QByteArray text;
    text += "parallel " + QByteArray(job.parallel ? "1" : "0") + '\n';
    text += prefixLine(prefix);
    // Each record gets its own line with the device ID repeated, and JobReader appends them in the
    // order they arrive. A device without records leaves no line and so has no entry after
    // reading.
    for (const auto &[id, records] : job.send) {
        for (const SendRecord &record : records) {
            text += "send " + QByteArray::number(id);
            for (int value : record)
                text += ' ' + QByteArray::number(value);
            text += '\n';
        }
    }
    for (const auto &[id, records] : job.receive) {
        for (const ReceiveRecord &record : records) {
            text += "receive " + QByteArray::number(id);
            for (int value : record)
                text += ' ' + QByteArray::number(value);
            text += '\n';
        }
    }
    text += "devices";
    for (int id : job.keylist)
        text += ' ' + QByteArray::number(id);
    // "go" has to come last, since JobReader reports the job as ready on seeing it.
    text += "\ngo\n";
    return text;
}

// Used within a job and also as a message of its own, which readWindowLine understands. Both
// readers want exactly two fields, so a prefix holding a blank is not accepted.
QByteArray prefixLine(const QString &prefix)
{
    return "prefix " + encoded(prefix) + '\n';
}

QByteArray stopLine()
{
    return QByteArray("stop\n");
}

// Takes one line into the job. Numbers are read into a local list first, so a line answered with
// Invalid leaves the job as it was. A doubled blank makes an empty field, which fails the count or
// the number check.
JobReader::State JobReader::add(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray &kind = fields.at(0);
    std::vector<int> values;
    if (kind == "go" && fields.size() == 1)
        return State::Ready;
    if (kind == "parallel" && fields.size() == 2 && (fields.at(1) == "0" || fields.at(1) == "1")) {
        job.parallel = fields.at(1) == "1";
        return State::More;
    }
    if (kind == "prefix" && fields.size() == 2) {
        prefix = decoded(fields.at(1));
        return State::More;
    }
    if (kind == "devices" && readInts(fields, 1, values)) {
        // A second "devices" line replaces the list, whereas "send" and "receive" lines add to
        // what is there.
        job.keylist = values;
        return State::More;
    }
    // Ten fields: the keyword, the device ID and eight values. The keyword is not read into
    // values, so its front is the ID and the other eight fill the record.
    if (kind == "send" && fields.size() == 1 + 1 + 8 && readInts(fields, 1, values)) {
        SendRecord record;
        std::copy(values.begin() + 1, values.end(), record.begin());
        job.send[values.front()].push_back(record);
        return State::More;
    }
    // Seven fields here: the keyword, the device ID and five values.
    if (kind == "receive" && fields.size() == 1 + 1 + 5 && readInts(fields, 1, values)) {
        ReceiveRecord record;
        std::copy(values.begin() + 1, values.end(), record.begin());
        job.receive[values.front()].push_back(record);
        return State::More;
    }
    return State::Invalid;
}

WindowMessage readWindowLine(const QByteArray &line)
{
    // A line that is neither message leaves this as constructed, and that is what the caller gets.
    WindowMessage message;
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() == 1 && fields.at(0) == "stop") {
        message.kind = WindowMessage::Kind::Stop;
    } else if (fields.size() == 2 && fields.at(0) == "prefix") {
        message.kind = WindowMessage::Kind::Prefix;
        message.prefix = decoded(fields.at(1));
    }
    return message;
}

QByteArray writeLine(const QString &text)
{
    return "write " + encoded(text) + '\n';
}

// The slot must lie from 0 to KeptTexts - 1, or readChildLine drops the line. againLine later
// names a slot by number alone, without any text.
QByteArray keepLine(int slot, const QString &text)
{
    return "keep " + QByteArray::number(slot) + ' ' + encoded(text) + '\n';
}

QByteArray againLine(int slot)
{
    return "again " + QByteArray::number(slot) + '\n';
}

QByteArray scrollLine()
{
    return QByteArray("scroll\n");
}

QByteArray progressLine(const UploadProgress &progress)
{
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    return "progress " + QByteArray::number(progress.device) + ' '
           + QByteArray::number(progress.devices) + ' ' + QByteArray::number(progress.sent) + ' '
           + QByteArray::number(progress.total) + ' '
           + QByteArray::number(progress.secondsLeft, 'g', 17) + '\n';
}

QByteArray deviceLine(const DeviceReport &report)
{
    // The reason comes last because it may hold blanks. When it is empty the line ends in a blank,
    // which still splits into the six fields the reader asks for.
    return "device " + QByteArray::number(report.id) + ' ' + QByteArray::number(int(report.state))
           + ' ' + QByteArray::number(report.sent) + ' ' + QByteArray::number(report.messages) + ' '
           + encoded(report.reason) + '\n';
}

QByteArray outcomeLine(const UploadOutcome &outcome)
{
    return "outcome " + QByteArray(outcome.stopped ? "1" : "0") + ' '
           + QByteArray::number(outcome.attempted) + ' ' + QByteArray::number(outcome.failed) + ' '
           + QByteArray::number(outcome.skipped) + ' ' + idsField(outcome.programmed) + ' '
           + idsField(outcome.failedDevices) + ' ' + idsField(outcome.notBegun) + ' '
           + idsField(outcome.finishedAfterStop) + ' ' + idsField(outcome.incomplete) + '\n';
}

QByteArray reachLine(int id, Reach reach)
{
    // The enumerator travels as its number, so both ends must be built with the same order of
    // Reach values.
    return "reach " + QByteArray::number(id) + ' ' + QByteArray::number(int(reach)) + '\n';
}

ChildMessage readChildLine(const QByteArray &line)
{
    ChildMessage message;
    // Console text comes in lines of tens of kilobytes, blanks every few
    // characters: it is taken whole, never cut into fields.
    if (line.startsWith("write ")) {
        message.kind = ChildMessage::Kind::Write;
        message.text = decoded(line.mid(6));
        return message;
    }
    if (line.startsWith("keep ")) {
        const int blank = int(line.indexOf(' ', 5));
        bool good = false;
        // In "keep 2 a b" the blank is at 6, the slot is "2" and the text "a b". A blank at 5
        // means an empty slot, and -1 means no text field; both are refused.
        const int slot = blank > 5 ? line.mid(5, blank - 5).toInt(&good) : -1;
        if (!good || slot < 0 || slot >= KeptTexts)
            return message;
        message.kind = ChildMessage::Kind::Keep;
        message.slot = slot;
        message.text = decoded(line.mid(blank + 1));
        return message;
    }
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray &kind = fields.at(0);
    bool ok = true;
    // Gathers failures in ok, which one bad number turns false for good, so the branches need no
    // check after each field. The field count must be tested before calling it.
    const auto number = [&fields, &ok](int i) {
        bool good = false;
        const int value = fields.at(i).toInt(&good);
        ok = ok && good;
        return value;
    };
    if (kind == "again" && fields.size() == 2) {
        message.kind = ChildMessage::Kind::Again;
        message.slot = number(1);
        ok = ok && message.slot >= 0 && message.slot < KeptTexts;
    } else if (kind == "write" && fields.size() >= 2) {
        message.kind = ChildMessage::Kind::Write;
        message.text = decoded(restAfter(line, 1));
    } else if (kind == "scroll" && fields.size() == 1) {
        message.kind = ChildMessage::Kind::Scroll;
    } else if (kind == "progress" && fields.size() == 6) {
        message.kind = ChildMessage::Kind::Progress;
        message.progress.device = number(1);
        message.progress.devices = number(2);
        message.progress.sent = number(3);
        message.progress.total = number(4);
        bool seconds = false;
        message.progress.secondsLeft = fields.at(5).toDouble(&seconds);
        ok = ok && seconds;
    } else if (kind == "device" && fields.size() >= 6) {
        message.kind = ChildMessage::Kind::Device;
        message.device.id = number(1);
        const int state = number(2);
        // Busy is the upper bound of the accepted numbers; a state added after it would be refused
        // until this line changes.
        ok = ok && state >= 0 && state <= int(DeviceReport::State::Busy);
        message.device.state = DeviceReport::State(state);
        message.device.sent = number(3);
        message.device.messages = number(4);
        message.device.reason = decoded(restAfter(line, 5));
    } else if (kind == "reach" && fields.size() == 3) {
        message.kind = ChildMessage::Kind::Reach;
        message.reachId = number(1);
        const int reach = number(2);
        ok = ok && reach >= 0 && reach <= int(Reach::Unknown);
        message.reach = Reach(reach);
    } else if (kind == "outcome" && fields.size() == 10) {
        message.kind = ChildMessage::Kind::Outcome;
        UploadOutcome &outcome = message.outcome;
        outcome.stopped = number(1) != 0;
        outcome.attempted = number(2);
        outcome.failed = number(3);
        outcome.skipped = number(4);
        ok = ok && readIds(fields.at(5), outcome.programmed)
             && readIds(fields.at(6), outcome.failedDevices)
             && readIds(fields.at(7), outcome.notBegun)
             && readIds(fields.at(8), outcome.finishedAfterStop)
             && readIds(fields.at(9), outcome.incomplete);
    } else {
        ok = false;
    }
    // By now the message may be partly filled, so a fresh one is returned instead of half-read
    // values.
    if (!ok)
        return ChildMessage();
    return message;
}

} // namespace kvc::childprotocol
