#include "kvcprocess.h"

#include "codes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <cstdio>

// What scripts read from kvc in every outcome: the stable code of every
// error and route finding in each output form, the document of routes
// --format=json whatever happens, file names that are no text given back
// as bytes, columns counted in characters, and where kvc(1) explains the
// codes.
class TestOutputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void codes_data();
    void codes();
    void everyCodeIsTestedAndExplained();
    void routesDocument_data();
    void routesDocument();
    void undecodableNameAsBytes_data();
    void undecodableNameAsBytes();
    void columnsCountCharacters_data();
    void columnsCountCharacters();
    void helpListsEveryExitStatus_data();
    void helpListsEveryExitStatus();

private:
    QJsonObject json(const QStringList &args, int *status = nullptr) const;
    KvcProcess process;
};

namespace {

// The codes that one run's JSON names, in its errors and warnings (check)
// or errors and findings (routes).
QStringList codesIn(const QJsonValue &object, const QStringList &keys)
{
    QStringList codes;
    for (const QString &key : keys) {
        for (const QJsonValue &entry : object[key].toArray())
            codes << entry[QLatin1String("code")].toString();
    }
    return codes;
}

QStringList gnuCodes(const QString &out)
{
    static const QRegularExpression suffix(QStringLiteral(" \\[(KVC\\d+)\\]$"),
                                           QRegularExpression::MultilineOption);
    QStringList codes;
    for (auto it = suffix.globalMatch(out); it.hasNext();)
        codes << it.next().captured(1);
    return codes;
}

// Each code's row of codes(): a file that has that error or finding.
struct CodeCase {
    const char *code;
    QByteArray text;
};
const CodeCase CodeCases[] = {
    {"KVC100", ""},
    {"KVC101", "x\n"},
    {"KVC102", "a->t1:4\n"},
    {"KVC103", "3->t1:300\n"},
    {"KVC104", "3->zz:4\n"},
    {"KVC105", "4<-t1:3@play\n"},
    {"KVC106", "3->:4\n"},
    {"KVC107", "4<-:3@Play\n"},
    {"KVC108", "x<-t1:3@Play\n"},
    {"KVC109", "300<-t1:3@Play\n"},
    {"KVC110", "4<-t1:3@\n"},
    {"KVC111", "4<-t1:3@Play[200]\n"},
    {"KVC112", "3->t1:4,5,6,7\n"},
    {"KVC201", "1->t1:4\n4<-t1:1@Play\n"},
    {"KVC202", "3->t1:4\n"},
    {"KVC203", "4<-t1:3@Play\n"},
    {"KVC204", "3->t1,t2:4\n4<-t1:3@Play\n"},
    {"KVC205", "3->t1:4\n4<-t1:3@Play\n4<-t1:3@Stop\n"},
    {"KVC206", "3->t1:9-5,4\n4<-t1:3@Play\n"},
};

} // namespace

void TestOutputs::initTestCase()
{
    QVERIFY(process.isValid());
}

QJsonObject TestOutputs::json(const QStringList &args, int *status) const
{
    const KvcProcess::Run run = process.run(args);
    if (status)
        *status = run.status;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(run.out));
    return document.object();
}

void TestOutputs::codes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("text");
    for (const CodeCase &entry : CodeCases)
        QTest::newRow(entry.code) << QString::fromLatin1(entry.code) << entry.text;
}

// A file with one kind of error or finding shows that kind's code, and no
// other, in every form that names it: gnu (the first error, and --all),
// JSON of check, check --all and routes.
void TestOutputs::codes()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, text);
    const bool finding = code.startsWith(QLatin1String("KVC2"));
    const QString file = process.file(QStringLiteral("case.kvc"), text);

    const KvcProcess::Run all = process.run({QStringLiteral("check"), QStringLiteral("--all"),
                                             QStringLiteral("--warnings"),
                                             QStringLiteral("--format=gnu"), file});
    QVERIFY2(gnuCodes(all.out).contains(code), qPrintable(all.out));
    const QJsonObject allJson = json({QStringLiteral("check"), QStringLiteral("--all"),
                                      QStringLiteral("--warnings"), QStringLiteral("--format=json"),
                                      file});
    const QStringList allCodes = codesIn(allJson[QLatin1String("files")].toArray().at(0),
                                         {QStringLiteral("errors"), QStringLiteral("warnings")});
    QVERIFY2(allCodes.contains(code), qPrintable(allCodes.join(QLatin1Char(' '))));
    int status = -1;
    const QJsonObject routes = json({QStringLiteral("routes"), QStringLiteral("--format=json"),
                                     file},
                                    &status);
    const QStringList routeCodes = codesIn(routes,
                                           {QStringLiteral("errors"), QStringLiteral("findings")});
    QVERIFY2(routeCodes.contains(code), qPrintable(routeCodes.join(QLatin1Char(' '))));
    QCOMPARE(status, finding ? 0 : 1);

    if (finding) {
        // Findings are no errors: every code here is a finding's.
        for (const QString &other : allCodes + routeCodes)
            QVERIFY2(other.startsWith(QLatin1String("KVC2")), qPrintable(other));
        return;
    }
    QCOMPARE(QSet<QString>(allCodes.begin(), allCodes.end()), QSet<QString>{code});
    const KvcProcess::Run first = process.run(
        {QStringLiteral("check"), QStringLiteral("--format=gnu"), file});
    QCOMPARE(gnuCodes(first.out), QStringList{code});
    // The message is Verify's, word for word; the code only follows it.
    const KvcProcess::Run console = process.run({QStringLiteral("check"), file});
    QVERIFY(first.out.endsWith(console.out.split(QLatin1Char('\n')).value(1) + QLatin1String(" [")
                               + code + QLatin1String("]\n")));
    const QJsonObject checkJson = json(
        {QStringLiteral("check"), QStringLiteral("--format=json"), file});
    QCOMPARE(codesIn(checkJson[QLatin1String("files")].toArray().at(0), {QStringLiteral("errors")}),
             QStringList{code});
}

// Every code has a row in codes() and a line of explanation in kvc(1), as
// ".B CODE" followed by the explanation that kvc itself holds.
void TestOutputs::everyCodeIsTestedAndExplained()
{
    QSet<QString> tested;
    for (const CodeCase &entry : CodeCases)
        tested << QString::fromLatin1(entry.code);
    QFile man(QStringLiteral(KVC_MANPAGE));
    QVERIFY(man.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(man.readAll());
    QSet<QString> known;
    for (const kvc::CodeExplanation &entry : kvc::allCodes()) {
        const QString code = kvc::codeText(entry.code);
        known << code;
        const QString explained =
            QStringLiteral(".B %1\n%2\n").arg(code, QString::fromUtf8(entry.explanation));
        QVERIFY2(page.contains(explained),
                 qPrintable(QStringLiteral("kvc(1) lacks: ") + explained));
    }
    QCOMPARE(tested, known);
}

void TestOutputs::routesDocument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("text"); // the file's, or null for none
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("routes"); // devices, routes and findings given
    QTest::newRow("verified") << QStringList{} << QByteArray("3->t1:4\n4<-t1:3@Play\n") << 0
                              << QStringLiteral("verified") << true;
    QTest::newRow("findings") << QStringList{} << QByteArray("3->t1:4\n") << 0
                              << QStringLiteral("verified") << true;
    QTest::newRow("findings, strict")
        << QStringList{QStringLiteral("--strict")} << QByteArray("3->t1:4\n") << 1
        << QStringLiteral("verified") << true;
    QTest::newRow("configuration error") << QStringList{} << QByteArray("3->t1:4\n4<-t1:3@play\n")
                                         << 1 << QStringLiteral("error") << false;
    QTest::newRow("empty file") << QStringList{} << QByteArray("") << 1 << QStringLiteral("error")
                                << false;
    QTest::newRow("missing file") << QStringList{} << QByteArray() << 2
                                  << QStringLiteral("unreadable") << false;
    QTest::newRow("undecodable file")
        << QStringList{} << QByteArray("# caf\xe9\n") << 2 << QStringLiteral("unreadable") << false;
}

// routes --format=json writes its document in every outcome, with the
// command, the file, the verdict and whatever went wrong; "ok" says what the
// exit status says, and nothing goes to standard error.
void TestOutputs::routesDocument()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, text);
    QFETCH(int, exitStatus);
    QFETCH(QString, status);
    QFETCH(bool, routes);
    const QString file = text.isNull() ? QStringLiteral("missing.kvc")
                                       : process.file(QStringLiteral("routes.kvc"), text);
    const KvcProcess::Run run = process.run(
        QStringList{QStringLiteral("routes"), QStringLiteral("--format=json")} + args
        + QStringList{file});
    QCOMPARE(run.status, exitStatus);
    QCOMPARE(run.err, QString());
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(document[QLatin1String("version")].toInt(), 1);
    QCOMPARE(document[QLatin1String("command")].toString(), QStringLiteral("routes"));
    QCOMPARE(document[QLatin1String("file")].toString(), file);
    QCOMPARE(document[QLatin1String("status")].toString(), status);
    QCOMPARE(document[QLatin1String("ok")].toBool(), exitStatus == 0);
    QCOMPARE(document.contains(QLatin1String("readError")), status == QLatin1String("unreadable"));
    const QJsonArray errors = document[QLatin1String("errors")].toArray();
    QCOMPARE(errors.isEmpty(), status != QLatin1String("error"));
    if (!errors.isEmpty()) {
        // The error as check --format=json gives it.
        const QJsonObject check = json(
            {QStringLiteral("check"), QStringLiteral("--format=json"), file});
        QCOMPARE(errors,
                 check[QLatin1String("files")].toArray().at(0)[QLatin1String("errors")].toArray());
    }
    for (const char *key : {"devices", "routes", "findings"})
        QCOMPARE(document.contains(QLatin1String(key)), routes);
}

void TestOutputs::undecodableNameAsBytes_data()
{
    QTest::addColumn<QString>("command"); // a shell command; $NAME is the file's name
    QTest::addColumn<QString>("path");    // where the name is in the document
    QTest::newRow("check") << QStringLiteral("\"$KVC\" check --format=json \"$NAME\"")
                           << QStringLiteral("files/0");
    QTest::newRow("check --all") << QStringLiteral("\"$KVC\" check --all --format=json \"$NAME\"")
                                 << QStringLiteral("files/0");
    QTest::newRow("routes") << QStringLiteral("\"$KVC\" routes --format=json \"$NAME\"")
                            << QString();
    QTest::newRow("plan") << QStringLiteral(
        "\"$KVC\" plan --format=json --network 127.0.91. \"$NAME\"")
                          << QString();
    QTest::newRow("reach") << QStringLiteral(
        "\"$KVC\" reach --format=json --network 127.0.91. \"$NAME\"")
                           << QString();
}

// A name that is no text in the locale's encoding (Latin-1 bytes on a
// UTF-8 system) comes back exactly from "fileBytes" (base64, as
// jq -r .fileBytes | base64 -d gives it); a name that is text has none.
void TestOutputs::undecodableNameAsBytes()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    // reach sends to the discard port of each device: an empty file has
    // none, so it ends at its configuration error without sending. Every
    // network named here is on loopback all the same.
    for (const QByteArray &name : {QByteArray("caf\xe9 x.kvc"), QByteArray("caf\xc3\xa9.kvc")}) {
        const QByteArray native = QFile::encodeName(process.path()) + '/' + name;
        std::FILE *file = std::fopen(native.constData(), "wb");
        QVERIFY(file);
        std::fclose(file);
        QProcess sh;
        sh.setWorkingDirectory(process.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KVC"), QStringLiteral(KVC_PATH));
        sh.setProcessEnvironment(env);
        // The name goes through printf as octal escapes, whatever its bytes.
        QString escaped;
        for (const char byte : name)
            escaped += QStringLiteral("\\%1").arg(uint(quint8(byte)), 3, 8, QLatin1Char('0'));
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("NAME=$(printf '%1'); ").arg(escaped) + command});
        QVERIFY(sh.waitForFinished(30000));
        std::remove(native.constData());
        QJsonValue entry = QJsonDocument::fromJson(sh.readAllStandardOutput()).object();
        if (!path.isEmpty())
            entry = entry[QLatin1String("files")].toArray().at(0);
        QVERIFY2(entry.isObject(), qPrintable(QString::fromUtf8(sh.readAllStandardError())));
        const bool text = name.contains("\xc3\xa9");
        QCOMPARE(entry.toObject().contains(QLatin1String("fileBytes")), !text);
        if (text) {
            QCOMPARE(entry[QLatin1String("file")].toString().toUtf8(), name);
        } else {
            QCOMPARE(QByteArray::fromBase64(
                         entry[QLatin1String("fileBytes")].toString().toLatin1()),
                     name);
        }
    }
}

void TestOutputs::columnsCountCharacters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("column"); // in characters, from 1
    QTest::addColumn<int>("length");
    // U+1D11E is one character, two UTF-16 units: before the piece it moves
    // the column, inside it the length.
    QTest::newRow("before the piece") << QStringLiteral("3->t1:\U0001D11E4,5,6,7") << 14 << 1;
    QTest::newRow("two before the piece")
        << QStringLiteral("3->t1:4-\U0001D11E\U0001D11E,5,6,7") << 16 << 1;
    QTest::newRow("inside the piece") << QStringLiteral("4<-\U0001D11E\U0001D11E:3@Play") << 4 << 2;
    QTest::newRow("plain text") << QStringLiteral("3->t1:4,5,6,7") << 13 << 1;
    QTest::newRow("other characters") << QStringLiteral("3->t1:\u00e94,5,6,7") << 14 << 1;
}

// gnu and JSON columns count characters, as GCC does; the language server
// keeps UTF-16, as the protocol asks (its own tests).
void TestOutputs::columnsCountCharacters()
{
    QFETCH(QString, line);
    QFETCH(int, column);
    QFETCH(int, length);
    const QString file = process.file(QStringLiteral("columns.kvc"),
                                      "# first\n" + line.toUtf8() + '\n');
    const KvcProcess::Run gnu = process.run(
        {QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--format=gnu"), file});
    QVERIFY2(gnu.out.startsWith(QStringLiteral("columns.kvc:2:%1: error: ").arg(column)),
             qPrintable(gnu.out));
    const QJsonObject document = json(
        {QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--format=json"), file});
    const QJsonValue error =
        document[QLatin1String("files")].toArray().at(0)[QLatin1String("errors")].toArray().at(0);
    QCOMPARE(error[QLatin1String("column")].toInt(), column);
    QCOMPARE(error[QLatin1String("length")].toInt(), length);
}

namespace {

// The statuses that "Exit status of COMMAND:" lists in a help text: the
// numbers that begin its entries, up to the next blank line.
QSet<int> listedStatuses(const QString &help, const QString &command)
{
    QSet<int> statuses;
    const int from = help.indexOf(QStringLiteral("Exit status of %1:\n").arg(command));
    if (from < 0)
        return statuses;
    static const QRegularExpression entry(QStringLiteral("^  (\\d+(?:, \\d+)*)(?:\\s|$)"));
    const QStringList lines = help.mid(from).split(QLatin1Char('\n')).mid(1);
    for (const QString &line : lines) {
        if (line.isEmpty())
            break;
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        for (const QString &number : match.captured(1).split(QStringLiteral(", ")))
            statuses << number.toInt();
    }
    return statuses;
}

QByteArray lspMessage(const QByteArray &body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

void TestOutputs::helpListsEveryExitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    const QByteArray none;
    QTest::newRow("check verified") << QStringList{"check", "ok.kvc"} << none << 0;
    QTest::newRow("check error") << QStringList{"check", "bad.kvc"} << none << 1;
    QTest::newRow("check unreadable") << QStringList{"check", "missing.kvc"} << none << 2;
    QTest::newRow("plan verified")
        << QStringList{"plan", "--network", "127.0.91.", "ok.kvc"} << none << 0;
    QTest::newRow("plan error") << QStringList{"plan", "--network", "127.0.91.", "bad.kvc"} << none
                                << 1;
    QTest::newRow("plan usage") << QStringList{"plan", "ok.kvc"} << none << 2;
    QTest::newRow("upload error") << QStringList{"upload", "--network", "127.0.91.", "bad.kvc"}
                                  << none << 1;
    QTest::newRow("upload usage") << QStringList{"upload", "ok.kvc"} << none << 2;
    QTest::newRow("reach error") << QStringList{"reach", "--network", "127.0.91.", "bad.kvc"}
                                 << none << 1;
    QTest::newRow("reach usage") << QStringList{"reach", "bad.kvc"} << none << 2;
    QTest::newRow("routes verified") << QStringList{"routes", "ok.kvc"} << none << 0;
    QTest::newRow("routes strict") << QStringList{"routes", "--strict", "lonely.kvc"} << none << 1;
    QTest::newRow("routes unreadable") << QStringList{"routes", "missing.kvc"} << none << 2;
    QTest::newRow("listen usage") << QStringList{"listen", "not-an-address"} << none << 2;
    QTest::newRow("lsp usage") << QStringList{"lsp", "extra"} << none << 2;
    QTest::newRow("lsp input ends") << QStringList{"lsp"} << none << 1;
    QTest::newRow("lsp shutdown and exit")
        << QStringList{"lsp"}
        << lspMessage(
               R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})")
               + lspMessage(R"({"jsonrpc":"2.0","method":"initialized","params":{}})")
               + lspMessage(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})")
               + lspMessage(R"({"jsonrpc":"2.0","method":"exit"})")
        << 0;
}

// Each status a command ends with is listed by its own --help and by
// kvc --help under that command.
void TestOutputs::helpListsEveryExitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    process.file(QStringLiteral("ok.kvc"), "2->t1:3\n3<-t1:2@Play\n");
    process.file(QStringLiteral("bad.kvc"), "2->t1:3\n3<-t1:2@play\n");
    process.file(QStringLiteral("lonely.kvc"), "2->t1:3\n");
    QCOMPARE(process.run(args, input).status, status);
    const QString command = args.first();
    const KvcProcess::Run own = process.run({command, QStringLiteral("--help")});
    QCOMPARE(own.status, 0);
    QVERIFY2(listedStatuses(own.out, command).contains(status), qPrintable(own.out));
    const KvcProcess::Run all = process.run({QStringLiteral("--help")});
    QVERIFY2(listedStatuses(all.out, command).contains(status), qPrintable(all.out));
}

QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
