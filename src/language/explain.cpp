/*
 * Turns a route line or a vocabulary name into an English phrase. explainLine runs the one line
 * through the verifier and words the record that comes out, so the phrase follows what the
 * verifier made of the line; only the action's name is taken from the text itself. explainName
 * searches the sensors and then the two action rows. Both return an empty string when there is
 * nothing to explain, which callers must expect.
 */
#include "explain.h"

#include "linetokens.h"
#include "records.h"
#include "verifier.h"
#include "vocabulary.h"

#include <QStringList>

namespace kvc {

namespace {

// "a", "a and b", "a, b and c".
QString listInWords(QStringList items)
{
    if (items.size() <= 1)
        return items.join(QString());
    const QString last = items.takeLast();
    return items.join(QLatin1String(", ")) + QLatin1String(" and ") + last;
}

QString sendInWords(int device, const SendRecord &record)
{
    // The first byte holds sensors 8 to 15 and the second 0 to 7: bytes 1 and 5 make 0x105, which
    // names sensors 0, 2 and 8. They are listed by number, whatever their order in the line.
    const int mask = (record[0] << 8) | record[1];
    QStringList sensors;
    for (int s = 0; s < sens().size(); ++s) {
        if (mask & (1 << s))
            sensors << sens().at(s);
    }
    QStringList targets;
    // Three pairs of first and last device follow, and a pair of zeros is an unused place. 7 and 7
    // read "to device 7", 7 and 9 "to devices 7 to 9".
    for (std::size_t field = 2; field < 8; field += 2) {
        const int from = record[field];
        const int to = record[field + 1];
        if (from == 0 && to == 0)
            continue;
        if (from == to)
            targets << QStringLiteral("to device %1").arg(from);
        else
            targets << QStringLiteral("to devices %1 to %2").arg(from).arg(to);
    }
    return QStringLiteral("device %1 sends %2 %3")
        .arg(device)
        .arg(listInWords(sensors), listInWords(targets));
}

QString receiveInWords(int device, const ReceiveRecord &record, const QString &action)
{
    // A single mapping value sits in field 4 with field 3 absent, so field 3 is tested first: when
    // it is present, both are shown. Without either the text stays empty and leaves no gap in the
    // sentence.
    QString mapping;
    if (record[3] != AbsentMapValue)
        mapping = QStringLiteral(" with mapping values %1 and %2").arg(record[3]).arg(record[4]);
    else if (record[4] != AbsentMapValue)
        mapping = QStringLiteral(" with mapping value %1").arg(record[4]);
    return QStringLiteral("device %1 performs %2%3 when it receives %4 from device %5")
        .arg(device)
        .arg(action, mapping, sens().value(record[0]))
        .arg(record[1]);
}

// The sensor groups, by the letter that their names begin with.
QString sensorGroup(const QString &name)
{
    QStringList members;
    for (const QString &sensor : sens()) {
        if (sensor.at(0) == name.at(0))
            members << sensor;
    }
    // Four or more names shorten to the first and last, which relies on a group standing in order
    // in the sensor list.
    if (members.size() > 3)
        return members.first() + QLatin1String(" to ") + members.last();
    return listInWords(members);
}

} // namespace

QString explainLine(const QString &line)
{
    TextVerifier verifier(TextVerifier::Keep::Tables);
    verifier.add(line);
    const Verification result = verifier.finish();
    // A faulty line gets no explanation. A line that passes but leaves both tables empty ends at
    // the last return instead.
    if (result.error)
        return QString();
    // One line gives at most one record.
    if (!result.send.empty()) {
        const auto &[device, records] = *result.send.begin();
        return sendInWords(device, records.front());
    }
    if (!result.receive.empty()) {
        const auto &[device, records] = *result.receive.begin();
        // The action as written: a Spanish name stays Spanish.
        QString action;
        for (const Token &token : lineTokens(line)) {
            if (token.kind == TokenKind::Action)
                action = line.mid(token.start, token.length);
        }
        return receiveInWords(device, records.front(), action);
    }
    return QString();
}

QString explainName(const QString &name)
{
    if (const auto sensor = sensorNumber(name)) {
        return QStringLiteral("sensor %1, number %2, of the group %3")
            .arg(name)
            .arg(*sensor)
            .arg(sensorGroup(name));
    }
    const QStringList &english = actsEnglish();
    const QStringList &spanish = actsSpanish();
    const int inEnglish = english.indexOf(name);
    const int inSpanish = spanish.indexOf(name);
    // Equal positions mean one name serves both rows. A name found at different positions is
    // explained by its English one, because that row is tested next.
    if (inEnglish >= 0 && inEnglish == inSpanish)
        return QStringLiteral("action %1, number %2, the same in both rows")
            .arg(name)
            .arg(inEnglish);
    if (inEnglish >= 0) {
        return QStringLiteral("action %1, number %2, English row; Spanish: %3")
            .arg(name)
            .arg(inEnglish)
            .arg(spanish.value(inEnglish));
    }
    if (inSpanish >= 0) {
        // The Spanish row may be longer than the English one, so its extra names have no
        // counterpart to show.
        if (inSpanish >= english.size()) {
            return QStringLiteral(
                       "action %1, number %2, Spanish row; the English row has no name for it")
                .arg(name)
                .arg(inSpanish);
        }
        return QStringLiteral("action %1, number %2, Spanish row; English: %3")
            .arg(name)
            .arg(inSpanish)
            .arg(english.value(inSpanish));
    }
    return QString();
}

} // namespace kvc
