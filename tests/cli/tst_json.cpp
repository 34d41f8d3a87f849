/*
 * Runs kvc several times over the same document and requires the JSON output to agree with the
 * console and gnu outputs. The expected values are mostly taken from those other runs rather than
 * written down, so the rows need only a name and a text. One table feeds check(), checkAll() and
 * plan(); each of them writes the row's file, runs the formats and compares them. Small helpers
 * turn JSON tables back into console text, and decodeOsc() takes datagram bytes apart to test the
 * fields listed beside them.
 */
#include "kvcprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// kvc check and kvc plan with --format=json, read back as JSON and held
// against the console form of the same run: same lines, same error and
// line, same tables, same datagrams, same exit status.
class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void check_data();
    void check();
    // Qt Test finds a table by the slot's name plus _data, so sharing one table needs a forwarding
    // function for each further slot.
    void checkAll_data() { check_data(); }
    void checkAll();
    void plan_data() { check_data(); }
    void plan();
    void severalFilesAndStandardInput();
    void unreadable();

private:
    static QJsonObject parse(const QString &out);
    // Files written by one slot remain for the next, as all slots share this object and its
    // folder.
    KvcProcess process;
};

namespace {

// Drops just the one empty element that split() leaves after a final newline. Blank lines
// elsewhere stay and take part in comparisons, and an empty text gives an empty list.
QStringList lines(const QString &text)
{
    QStringList all = text.split(QLatin1Char('\n'));
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

// A missing key or a value that is no array gives an empty list, and an element that is no string
// gives an empty string. Wrong types thus show up as a mismatch against real console lines.
QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &value : array.toArray())
        out << value.toString();
    return out;
}

// A table as the console shows it: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [...]}.
QString tableText(const QJsonValue &table)
{
    // Devices and records keep the order of their arrays, so a difference in order between JSON
    // and console is found as well.
    QStringList devices;
    for (const QJsonValue &entry : table.toArray()) {
        QStringList records;
        for (const QJsonValue &record : entry[QLatin1String("records")].toArray()) {
            QStringList values;
            for (const QJsonValue &value : record.toArray())
                values << QString::number(value.toInt());
            records << QLatin1Char('[') + values.join(QLatin1String(", ")) + QLatin1Char(']');
        }
        devices << QString::number(entry[QLatin1String("device")].toInt()) + QLatin1String(": [")
                       + records.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    // With no devices the result is "{}", which is what the console prints for an empty table.
    return QLatin1Char('{') + devices.join(QLatin1String(", ")) + QLatin1Char('}');
}

// Matches the console's device list, including "[]" for a document that programs no device.
QString listText(const QJsonValue &list)
{
    QStringList values;
    for (const QJsonValue &value : list.toArray())
        values << QString::number(value.toInt());
    return QLatin1Char('[') + values.join(QLatin1String(", ")) + QLatin1Char(']');
}

// An OSC 1.0 message with int32 arguments taken apart again: the address,
// padded to a multiple of four bytes, ",i..." likewise, then the
// big-endian arguments.
bool decodeOsc(const QByteArray &bytes, QString *address, QList<int> *arguments)
{
    // Reads up to the next NUL and moves on to the next multiple of four. An end at 5 gives (5 / 4
    // + 1) * 4 = 8; an end at 4 also gives 8, as a string that fills its four bytes is followed by
    // four NULs. The absolute position can be used because each string starts on a multiple of
    // four.
    const auto paddedString = [&bytes](int &at, QByteArray *out) {
        const int end = bytes.indexOf('\0', at);
        if (end < 0)
            return false;
        *out = bytes.mid(at, end - at);
        at = (end / 4 + 1) * 4;
        // A message cut off within its padding is refused here, before anything is read past its
        // end.
        return at <= bytes.size();
    };
    int at = 0;
    QByteArray path;
    QByteArray tags;
    // The order matters: the first call moves the position to where the second one starts.
    if (!paddedString(at, &path) || !paddedString(at, &tags) || !tags.startsWith(','))
        return false;
    *address = QString::fromLatin1(path);
    arguments->clear();
    // Starts at 1 to pass over the comma. Each tag must be an i and have four bytes left for it,
    // so the byte access below stays within the message.
    for (int i = 1; i < tags.size(); ++i) {
        if (tags.at(i) != 'i' || at + 4 > bytes.size())
            return false;
        // The cast to quint8 comes first because char may be signed: FF would otherwise widen to
        // FFFFFFFF and spoil the bytes above it. Four FF bytes together give -1.
        const auto byte = [&bytes](int k) { return quint32(quint8(bytes.at(k))); };
        *arguments << int(byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
        at += 4;
    }
    // Bytes left over after the last argument make the message invalid. On failure the two results
    // may be partly filled, so callers use them only after true.
    return at == bytes.size();
}

} // namespace

void TestJson::initTestCase()
{
    // If this does not hold, Qt Test skips the test functions, which would have no program to run.
    QVERIFY(process.isValid());
}

// Warns instead of using QVERIFY, which returns without a value and so does not fit a function
// that returns one. Malformed text gives an empty object, in which callers find none of the values
// they look for.
QJsonObject TestJson::parse(const QString &out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not one JSON object (%s): %s", qPrintable(error.errorString()), qPrintable(out));
    // One document per run, on one line.
    if (!out.endsWith(QLatin1Char('\n')) || out.count(QLatin1Char('\n')) != 1)
        qWarning("not one line: %s", qPrintable(out));
    return document.object();
}

void TestJson::check_data()
{
    // A row does not say whether its text is valid. The slots take that from the status of the
    // console run, so a new row needs no expected result.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("valid, two senders")
        << "show.kvc"
        << QByteArray("2->t1,ax:3-5,9\r\n4->gz:3\r\n3<-t1:2@Play[0,127]\r\n3<-ax:2@Vol");
    QTest::newRow("comments only") << "notes.kvc" << QByteArray("# nothing yet\n");
    QTest::newRow("syntax error in line 2") << "bad.kvc" << QByteArray("3->t1:5\rx\r");
    QTest::newRow("empty file") << "empty.kvc" << QByteArray();
    QTest::newRow("too many ranges, a message naming the device")
        << "ranges.kvc" << QByteArray("# four\n\n007->t1:5,6,7,8\n");
    // The third line is no route and contains a character of two bytes, so the quoted line tests
    // the encoding of the JSON text.
    QTest::newRow("error line outside ASCII")
        << "cafe.kvc" << QByteArray("3->t1:5 # caf\xc3\xa9\n4<-t1:3@Play\ncaf\xc3\xa9\n");
    // Both characters must be escaped in JSON, and reading the document back has to restore them
    // as the console shows them.
    QTest::newRow("quote and backslash in the quoted line")
        << "quote.kvc" << QByteArray("3->t1:x\"\\\n");
    QTest::newRow("device outside 2-254 and mappings")
        << "wide.kvc"
        << QByteArray("1->t1:2\n2<-t1:1@Vol[64]\n255->rz:3,4\n3<-rz:255@Wave1[1,2]\n");
    // Opened without text mode, so that the bytes reach kvc as they are in the file. EXAMPLES_DIR
    // must be a string literal to join with the name.
    QFile gallery(QStringLiteral(EXAMPLES_DIR "/gallery.kvc"));
    QVERIFY(gallery.open(QIODevice::ReadOnly));
    QTest::newRow("the README's example") << "gallery.kvc" << gallery.readAll();
}

void TestJson::check()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    const QString file = process.file(name, text);
    const KvcProcess::Run console = process.run(
        {QStringLiteral("check"), QStringLiteral("--tables"), file});
    // Run for its line number alone: the console message does not always name the line, as with
    // too many ranges.
    const KvcProcess::Run gnu = process.run(
        {QStringLiteral("check"), QStringLiteral("--format=gnu"), file});
    const KvcProcess::Run json = process.run({QStringLiteral("check"), QStringLiteral("--tables"),
                                              QStringLiteral("--format=json"), file});
    QCOMPARE(json.status, console.status);
    QCOMPARE(json.err, QString());
    const QJsonObject document = parse(json.out);
    QCOMPARE(document[QLatin1String("version")].toInt(), 1);
    QCOMPARE(document[QLatin1String("command")].toString(), QStringLiteral("check"));
    QCOMPARE(document[QLatin1String("ok")].toBool(), console.status == 0);
    const QJsonArray files = document[QLatin1String("files")].toArray();
    QCOMPARE(files.size(), 1);
    const QJsonObject result = files.at(0).toObject();
    QCOMPARE(result[QLatin1String("file")].toString(), name);

    // The console lines, then (when valid) the tables as --tables writes them.
    QStringList expected = lines(console.out);
    // Takes lines off the end until the verdict is last. A valid document ends in its send,
    // receive and devices lines, which prepend() puts back in order; a faulty one ends in "Error:
    // ", so nothing moves and tables stays empty.
    QStringList tables;
    while (!expected.isEmpty() && !expected.last().startsWith(QLatin1String("Verified"))
           && !expected.last().startsWith(QLatin1String("Error: "))) {
        tables.prepend(expected.takeLast());
    }
    QCOMPARE(strings(result[QLatin1String("console")]), expected);
    const bool error = console.status == 1;
    QCOMPARE(result[QLatin1String("status")].toString(),
             error ? QStringLiteral("error") : QStringLiteral("verified"));

    // The error, with the line that the gnu form names (none for an empty file).
    const QJsonArray errors = result[QLatin1String("errors")].toArray();
    QCOMPARE(errors.size(), error ? 1 : 0);
    if (error) {
        const QJsonObject first = errors.at(0).toObject();
        QCOMPARE(first[QLatin1String("message")].toString(), expected.last());
        // Splits at a colon with a space, which keeps the colon before the number: "bad.kvc:2:
        // Error: ..." gives "bad.kvc:2", and "empty.kvc: Error: ..." gives "empty.kvc".
        const QString where = gnu.out.section(QLatin1String(": "), 0, 0);
        const QJsonValue line = first[QLatin1String("line")];
        QCOMPARE(where,
                 line.isNull() ? name : name + QLatin1Char(':') + QString::number(line.toInt()));
        // Checked first because contains() is true for an empty string, which would make the next
        // check pass without a reason.
        QVERIFY(!first[QLatin1String("reason")].toString().isEmpty());
        QVERIFY(expected.last().contains(first[QLatin1String("reason")].toString()));
        QVERIFY(!result.contains(QLatin1String("tables")));
    } else {
        const QJsonObject tablesObject = result[QLatin1String("tables")].toObject();
        // Comparing whole lists also requires exactly these three lines, in this order.
        QCOMPARE(tables, QStringList({QLatin1String("send: ")
                                          + tableText(tablesObject[QLatin1String("send")]),
                                      QLatin1String("receive: ")
                                          + tableText(tablesObject[QLatin1String("receive")]),
                                      QLatin1String("devices: ")
                                          + listText(tablesObject[QLatin1String("devices")])}));
    }

    // Without --tables there are none.
    const KvcProcess::Run bare = process.run(
        {QStringLiteral("check"), QStringLiteral("--format=json"), file});
    QCOMPARE(bare.status, console.status);
    // isObject() is false for a missing key as well as for null, so either way of leaving out the
    // tables is accepted.
    QVERIFY(!parse(bare.out)[QLatin1String("files")]
                 .toArray()
                 .at(0)[QLatin1String("tables")]
                 .isObject());
}

// --all --warnings: every problem, each error with its column where the
// gnu form gives one.
void TestJson::checkAll()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    const QString file = process.file(name, text);
    const QStringList args{QStringLiteral("check"), QStringLiteral("--all"),
                           QStringLiteral("--warnings"), file};
    const KvcProcess::Run console = process.run(args);
    const KvcProcess::Run gnu = process.run(QStringList(args) << QStringLiteral("--format=gnu"));
    const KvcProcess::Run json = process.run(QStringList(args) << QStringLiteral("--format=json"));
    QCOMPARE(json.status, console.status);
    const QJsonObject result = parse(json.out)[QLatin1String("files")].toArray().at(0).toObject();
    // Includes the "Parsing..." line and the verdict, not only the problems.
    QCOMPARE(strings(result[QLatin1String("console")]), lines(console.out));

    // The gnu form's FILE:LINE:COL: error: and warning: lines, in order.
    QStringList expected;
    for (const char *kind : {"errors", "warnings"}) {
        for (const QJsonValue &problem : result[QLatin1String(kind)].toArray()) {
            QString where = name;
            // A problem without a line, such as an empty file, is given by its name alone. The
            // column is added only if it is a number, so errors with no column are accepted when
            // the gnu form has none either.
            if (!problem[QLatin1String("line")].isNull())
                where += QLatin1Char(':') + QString::number(problem[QLatin1String("line")].toInt());
            if (problem[QLatin1String("column")].isDouble())
                where += QLatin1Char(':')
                         + QString::number(problem[QLatin1String("column")].toInt());
            expected << where
                            + (qstrcmp(kind, "errors") == 0 ? QStringLiteral(": error: ")
                                                            : QStringLiteral(": warning: "));
        }
    }
    QStringList given;
    for (const QString &line : lines(gnu.out)) {
        // Keeps place and kind and drops the message. In "a.kvc:2:4: error: x" the match is at 9,
        // the search from 11 finds the space at 17, and left(18) gives "a.kvc:2:4: error: ".
        const int at = line.indexOf(QRegularExpression(QStringLiteral(": (error|warning): ")));
        given << line.left(line.indexOf(QLatin1Char(' '), at + 2) + 1);
    }
    // The gnu form goes by line, while the document lists errors before warnings. Sorting both
    // sides removes that difference but keeps duplicates, so the counts must still agree.
    given.sort();
    expected.sort();
    QCOMPARE(given, expected);
}

void TestJson::plan()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    const QString file = process.file(name, text);
    const QStringList args{QStringLiteral("plan"), QStringLiteral("--network"),
                           QStringLiteral("127.0.0."), file};
    const KvcProcess::Run console = process.run(args);
    const KvcProcess::Run json = process.run(QStringList(args) << QStringLiteral("--format=json"));
    QCOMPARE(json.status, console.status);
    QCOMPARE(json.err, QString());
    const QJsonObject document = parse(json.out);
    QCOMPARE(document[QLatin1String("version")].toInt(), 1);
    QCOMPARE(document[QLatin1String("command")].toString(), QStringLiteral("plan"));
    QCOMPARE(document[QLatin1String("file")].toString(), name);
    QCOMPARE(document[QLatin1String("prefix")].toString(), QStringLiteral("127.0.0."));

    QStringList consoleLines = lines(console.out);
    QStringList datagramLines;
    // The heading divides the console text. A faulty document has no such heading, which leaves
    // the datagram lines empty and the other lines whole.
    const int at = consoleLines.indexOf(QStringLiteral("datagrams:"));
    if (at >= 0) {
        datagramLines = consoleLines.mid(at + 1);
        consoleLines = consoleLines.mid(0, at);
    }
    QCOMPARE(strings(document[QLatin1String("console")]), consoleLines);
    QCOMPARE(document[QLatin1String("status")].toString(),
             console.status == 0 ? QStringLiteral("planned") : QStringLiteral("error"));
    // A plan stops at the first fault, so there is one error at most, however many lines are
    // faulty.
    QCOMPARE(document[QLatin1String("errors")].toArray().size(), console.status == 0 ? 0 : 1);

    // Every datagram as the console lists it, and its OSC address and
    // arguments as its bytes hold them.
    const QJsonArray datagrams = document[QLatin1String("datagrams")].toArray();
    // The sizes must agree before the loop, which reads datagramLines at the same index.
    QCOMPARE(datagrams.size(), datagramLines.size());
    for (int i = 0; i < datagrams.size(); ++i) {
        const QJsonObject datagram = datagrams.at(i).toObject();
        const QString hex = datagram[QLatin1String("hex")].toString();
        // Rebuilds the console's line, ADDRESS:PORT and then the bytes in hex, so the three fields
        // are tested together.
        QCOMPARE(QStringLiteral("%1:%2 %3")
                     .arg(datagram[QLatin1String("address")].toString())
                     .arg(datagram[QLatin1String("port")].toInt())
                     .arg(hex),
                 datagramLines.at(i));
        QString address;
        QList<int> arguments;
        // The address and arguments are derived from the bytes alone and then held against the
        // fields, so a field that disagrees with what the datagram carries is found.
        QVERIFY(decodeOsc(QByteArray::fromHex(hex.toLatin1()), &address, &arguments));
        QCOMPARE(datagram[QLatin1String("oscAddress")].toString(), address);
        QList<int> given;
        for (const QJsonValue &value : datagram[QLatin1String("arguments")].toArray())
            given << value.toInt();
        QCOMPARE(given, arguments);
    }
}

void TestJson::severalFilesAndStandardInput()
{
    process.file(QStringLiteral("one.kvc"), "2->t1:3\n3<-t1:2@Play\n");
    process.file(QStringLiteral("two.kvc"), "x\n");
    // Standard input is placed between two files to show that results follow the order of the
    // arguments. One faulty file is enough for status 1 and for ok to be false.
    const KvcProcess::Run run = process.run({QStringLiteral("check"),
                                             QStringLiteral("--format=json"),
                                             QStringLiteral("one.kvc"), QStringLiteral("-"),
                                             QStringLiteral("two.kvc")},
                                            "3->t1:4\n");
    QCOMPARE(run.status, 1);
    const QJsonObject document = parse(run.out);
    QCOMPARE(document[QLatin1String("ok")].toBool(), false);
    const QJsonArray files = document[QLatin1String("files")].toArray();
    QCOMPARE(files.size(), 3);
    QStringList names;
    QStringList statuses;
    for (const QJsonValue &file : files) {
        names << file[QLatin1String("file")].toString();
        statuses << file[QLatin1String("status")].toString();
    }
    QCOMPARE(names, QStringList({QStringLiteral("one.kvc"), QStringLiteral("<stdin>"),
                                 QStringLiteral("two.kvc")}));
    QCOMPARE(statuses, QStringList({QStringLiteral("verified"), QStringLiteral("verified"),
                                    QStringLiteral("error")}));
    QCOMPARE(files.at(2)[QLatin1String("errors")].toArray().at(0)[QLatin1String("line")].toInt(),
             1);
}

void TestJson::unreadable()
{
    // No slot writes missing.kvc, so the name must stay unused by the rows of the shared table.
    const KvcProcess::Run console = process.run(
        {QStringLiteral("check"), QStringLiteral("missing.kvc")});
    const KvcProcess::Run json = process.run(
        {QStringLiteral("check"), QStringLiteral("--format=json"), QStringLiteral("missing.kvc")});
    // An unreadable file must still produce a JSON document, not only the status 2.
    QCOMPARE(json.status, 2);
    QCOMPARE(console.status, 2);
    const QJsonObject file = parse(json.out)[QLatin1String("files")].toArray().at(0).toObject();
    QCOMPARE(file[QLatin1String("status")].toString(), QStringLiteral("unreadable"));
    // The document keeps the reader's own words; standard error has them in
    // the form of command-line tools.
    QCOMPARE(file[QLatin1String("readError")].toString(),
             QStringLiteral("[Errno 2] No such file or directory: 'missing.kvc'"));
    QCOMPARE(console.err, QStringLiteral("kvc: missing.kvc: No such file or directory\n"));

    const KvcProcess::Run plan = process.run(
        {QStringLiteral("plan"), QStringLiteral("--format=json"),
         QStringLiteral("--network=127.0.0."), QStringLiteral("missing.kvc")});
    QCOMPARE(plan.status, 2);
    const QJsonObject document = parse(plan.out);
    QCOMPARE(document[QLatin1String("status")].toString(), QStringLiteral("unreadable"));
    // Both commands must give the same words for the same failure.
    QCOMPARE(document[QLatin1String("readError")].toString(),
             file[QLatin1String("readError")].toString());
    // An absent list also counts as size 0, so this only demands that no datagram is listed for a
    // file that could not be read.
    QCOMPARE(document[QLatin1String("datagrams")].toArray().size(), 0);
}

// Needs no display, since it sets up a QCoreApplication. The moc output is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
