/*
 * Tests the language server on two levels: the framing and line index classes are called directly,
 * and the rest goes through a running server process. Most process tests build a Session, which
 * shakes hands, opens a text and takes off the first diagnostics, so that a test starts with no
 * message waiting. Requests are matched to answers by id, while published diagnostics are picked
 * by method. Replies are flattened to strings or line numbers and compared with literals or with
 * what findProblems gives for the same text. The completion rows share one server process; the
 * other tests start their own.
 */
#include "codes.h"
#include "framing.h"
#include "lspclient.h"
#include "positions.h"
#include "problems.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace kvc;

namespace {

// The raw JSON rows in hostileMessages_data spell this URI out by hand, so a change here must be
// made there too. The document's text reaches the server through didOpen.
const QString Uri = QStringLiteral("file:///tmp/show.kvc");

const QString Faulty = QStringLiteral(
    "3->t1,ax:4,7\n"        // 0: sends ax to 4 and t1, ax to 7: not handled, never programmed
    "4<-t1:3@play\n"        // 1: unknown action, did you mean Play
    "4<-ax:3@Stop[10,20]\n" // 2
    "4<-T1:3@Pause\n"       // 3: unknown sensor, did you mean t1
    "5->gx:300\n"           // 4: target out of range
    "4<-t2:9@Vol\n");       // 5: never fires

// Both numbers count from 0, and the character counts UTF-16 units, as a QString index does.
QJsonObject position(int line, int character)
{
    return {{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

// The parameters shared by hover, completion, definition and references; callers that need a
// `context` insert it into the result.
QJsonObject at(int line, int character, const QString &uri = Uri)
{
    return {{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}},
            {QStringLiteral("position"), position(line, character)}};
}

// Opens at version 1; the changes sent later carry on with 2 and 3.
QJsonObject openParams(const QString &text, const QString &uri = Uri)
{
    return {{QStringLiteral("textDocument"),
             QJsonObject{{QStringLiteral("uri"), uri},
                         {QStringLiteral("languageId"), QStringLiteral("kvc")},
                         {QStringLiteral("version"), 1},
                         {QStringLiteral("text"), text}}}};
}

// The diagnostics the core's every-problem list gives for a text, as
// (line, start, end, severity, message, code), in protocol coordinates.
QStringList expectedDiagnostics(const QString &text)
{
    // Problems are placed by the language's lines, diagnostics by the protocol's, and the two
    // differ at a form feed. The index turns one into the other by way of an offset into the text.
    const lsp::LineIndex index(text);
    QStringList expected;
    for (const Problem &problem : findProblems(text)) {
        const int lineStart = index.languageLineStart(problem.line);
        int from = lineStart + problem.column;
        int to = from + problem.length;
        // A problem without a length is about its line as a whole, so it is spread from the line's
        // start to the next newline or form feed, the break itself left out.
        if (problem.length == 0) {
            from = lineStart;
            to = lineStart;
            while (to < text.size() && text.at(to) != QLatin1Char('\n')
                   && text.at(to) != QLatin1Char('\f'))
                ++to;
        }
        const lsp::Position start = index.positionOf(from);
        const lsp::Position end = index.positionOf(to);
        // Must stay the same format as in diagnosticsOf, as the two lists are compared as strings.
        // Severity is 1 for an error and 2 for the rest, the protocol's number for a warning.
        // Message and code go in with one arg call, so a percent sign and digit in the message is
        // not taken for a place marker.
        expected << QStringLiteral("%1:%2-%3:%4 %5 %6 [%7]")
                        .arg(start.line)
                        .arg(start.character)
                        .arg(end.line)
                        .arg(end.character)
                        .arg(problem.severity == Severity::Error ? 1 : 2)
                        .arg(problem.message, codeText(problem.code));
    }
    // The order of findProblems is kept, so a comparison with the published list tests the order
    // too.
    return expected;
}

// Flattens a publishDiagnostics message to the format of expectedDiagnostics. An empty object,
// which next() gives after a timeout, yields an empty list just as a publish without problems
// does.
QStringList diagnosticsOf(const QJsonObject &publish)
{
    QStringList found;
    const QJsonArray diagnostics = publish.value(QStringLiteral("params"))
                                       .toObject()
                                       .value(QStringLiteral("diagnostics"))
                                       .toArray();
    // A missing field reads as 0 or as an empty string instead of stopping the test here; the
    // comparison with the expected string then shows it.
    for (const QJsonValue &value : diagnostics) {
        const QJsonObject d = value.toObject();
        const QJsonObject range = d.value(QStringLiteral("range")).toObject();
        const QJsonObject start = range.value(QStringLiteral("start")).toObject();
        const QJsonObject end = range.value(QStringLiteral("end")).toObject();
        found << QStringLiteral("%1:%2-%3:%4 %5 %6 [%7]")
                     .arg(start.value(QStringLiteral("line")).toInt())
                     .arg(start.value(QStringLiteral("character")).toInt())
                     .arg(end.value(QStringLiteral("line")).toInt())
                     .arg(end.value(QStringLiteral("character")).toInt())
                     .arg(d.value(QStringLiteral("severity")).toInt())
                     .arg(d.value(QStringLiteral("message")).toString(),
                          d.value(QStringLiteral("code")).toString());
    }
    return found;
}

// Gives 0 when the response has no error, so comparing with 0 asks for success. An empty object
// from a timeout gives 0 as well.
int errorCode(const QJsonObject &response)
{
    return response.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
}

// Reads the list form of a completion result, an object with `items`. An error or a bare array as
// result gives no labels.
QStringList labels(const QJsonObject &response)
{
    QStringList names;
    const QJsonArray items = response.value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("items"))
                                 .toArray();
    for (const QJsonValue &item : items)
        names << item.toObject().value(QStringLiteral("label")).toString();
    return names;
}

// A client that has initialized the server and opened `text`, with the
// first diagnostics read.
struct Session {
    // Holds a QProcess, which can't be copied or moved, so a Session is used in place or through a
    // pointer. Its end kills the server if that still runs.
    LspClient client;
    QJsonObject firstDiagnostics;

    explicit Session(const QString &text = Faulty)
    {
        // The order matters: the server refuses requests and drops notifications until initialize
        // is answered, and request() waits for that answer before didOpen goes out.
        client.request(QStringLiteral("initialize"),
                       {{QStringLiteral("capabilities"), QJsonObject()}});
        client.notify(QStringLiteral("initialized"));
        client.notify(QStringLiteral("textDocument/didOpen"), openParams(text));
        // Taking this message off the queue lets a later next() give the diagnostics of a change
        // and not these, and lets any() in hostileMessages give the answer to the bytes just sent.
        firstDiagnostics = client.next(QStringLiteral("textDocument/publishDiagnostics"));
    }
};

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot named like another with
// `_data` added fills the table for it, and the test then runs once for each row.
class TestLsp : public QObject
{
    Q_OBJECT

private slots:
    void framesCutAnywhere();
    void framingFaults();
    void lineIndexAgainstLanguageLines();
    void initializeAnswersCapabilities();
    void diagnosticsAreTheEveryProblemList();
    void changesIncrementalAndFull();
    void completionContexts_data();
    void completionContexts();
    void hoverTexts_data();
    void hoverTexts();
    void symbolsAreDevices();
    void definitionAndReferences();
    void codeActionReplacesUnknownName();
    void hostileMessages_data();
    void hostileMessages();
    void beforeInitializeAndAfterShutdown();
    void endings_data();
    void endings();
    // Qt calls this after the last test. Dropping the session ends the server process that the
    // completion rows shared.
    void cleanupTestCase() { shared.reset(); }

private:
    // Empty until the first completion row needs it. The rows only ask for completions and leave
    // the document as it is, so one row can't disturb the next.
    std::unique_ptr<Session> shared;
};

void TestLsp::framesCutAnywhere()
{
    // Three frames in a row. The second has a lower-case field name, two spaces before the number
    // and a second field, and must still be read as 3 bytes, "[1]". The third has an empty body,
    // which must come out as a frame and not vanish.
    const QByteArray stream = lsp::framed("{\"a\":1}")
                              + "content-length:  3\r\nContent-Type: x\r\n\r\n[1]"
                              + lsp::framed(QByteArray());
    // Each cut gets a new reader. Both ends are included, so at 0 and at the full size one of the
    // two feeds passes no bytes. In between, the cut falls inside field names, numbers, the blank
    // line and bodies.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        lsp::FrameReader reader;
        reader.feed(stream.constData(), cut);
        reader.feed(stream.constData() + cut, stream.size() - cut);
        QStringList bodies;
        while (reader.hasFrame()) {
            const lsp::Frame frame = reader.takeFrame();
            // A header split by the cut must not be reported as faulty: the reader has to wait for
            // the rest.
            QCOMPARE(frame.kind, lsp::Frame::Body);
            bodies << QString::fromUtf8(frame.body);
        }
        QCOMPARE(bodies, (QStringList{"{\"a\":1}", "[1]", ""}));
    }
}

void TestLsp::framingFaults()
{
    lsp::FrameReader reader;
    // Four faulty headers back to back: a negative length, digits followed by a letter, no length
    // at all, and a length far too large. The first three are reported without a body being
    // skipped, or the next header would be swallowed and the count of faults would fall short.
    const QByteArray stream = QByteArray("Content-Length: -4\r\n\r\n")
                              + "Content-Length: 1x\r\n\r\n" + "Content-Type: only\r\n\r\n"
                              + "Content-Length: 99999999999\r\n\r\n" + QByteArray(1000, 'x');
    reader.feed(stream.constData(), stream.size());
    QCOMPARE(reader.takeFrame().kind, lsp::Frame::BadHeader);
    QCOMPARE(reader.takeFrame().kind, lsp::Frame::BadHeader);
    QCOMPARE(reader.takeFrame().kind, lsp::Frame::BadHeader);
    QCOMPARE(reader.takeFrame().kind, lsp::Frame::TooLarge);
    // The 1000 bytes after the oversized header give no frame, neither a body nor a further fault.
    QVERIFY(!reader.hasFrame());
    // A header that never ends is given up, and framing starts again.
    lsp::FrameReader endless;
    // Ten bytes over the limit and no blank line. The fault has to be reported at that point,
    // since waiting for the header's end would hold the reader for good.
    const QByteArray noise(lsp::MaxHeaderBytes + 10, 'h');
    endless.feed(noise.constData(), noise.size());
    QCOMPARE(endless.takeFrame().kind, lsp::Frame::BadHeader);
    // Fed to the same reader, so this shows that nothing left of the noise spoils the next header.
    const QByteArray good = lsp::framed("{}");
    endless.feed(good.constData(), good.size());
    QCOMPARE(endless.takeFrame().body, QByteArray("{}"));
    // Several Content-Length fields: reported, the body passed over by the
    // length after which the next header begins, whichever order they came
    // in and however the bytes are cut.
    const QByteArray body = "{\"a\":[1,2,3]}";
    // The body above is 13 bytes long. This frame follows it at once, so it is read whole only if
    // exactly those 13 bytes were passed over.
    const QByteArray next = lsp::framed("{\"b\":2}");
    // Equal lengths, the right one first, and the right one last. With 13 and 2, the bytes after
    // the first 2 are still inside the body, while after 13 a header begins. With 500 and 13, far
    // fewer than 500 bytes follow, so waiting for the larger length would never end.
    for (const QByteArray &header :
         {QByteArray("Content-Length: 13\r\nContent-Length: 13\r\n\r\n"),
          QByteArray("Content-Length: 13\r\nContent-Length: 2\r\n\r\n"),
          QByteArray("Content-Length: 500\r\nContent-Type: x\r\nContent-Length: 13\r\n\r\n")}) {
        const QByteArray stream = header + body + next;
        lsp::FrameReader bytewise;
        QList<lsp::Frame> frames;
        // One byte at a time, with frames taken as soon as they are ready, so the reader has to
        // choose a length before it has seen all of the next header.
        for (char c : stream) {
            bytewise.feed(&c, 1);
            while (bytewise.hasFrame())
                frames << bytewise.takeFrame();
        }
        QCOMPARE(frames.size(), 2);
        // Reported even when both lengths agree, and just once: the skipped body must not come out
        // as a frame of its own.
        QCOMPARE(frames.at(0).kind, lsp::Frame::TwoLengths);
        QCOMPARE(frames.at(1).kind, lsp::Frame::Body);
        QCOMPARE(frames.at(1).body, QByteArray("{\"b\":2}"));
    }
}

void TestLsp::lineIndexAgainstLanguageLines()
{
    // A form feed and a line separator break the language's lines, not the
    // protocol's; CR LF is one break for both.
    const QString text = QStringLiteral("ab\r\ncd\fef\ngh") + QChar(0x2028)
                         + QStringLiteral("ij\r");
    // Offsets: "ab" 0, CR LF 2 and 3, "cd" 4, form feed 6, "ef" 7, newline 9, "gh" 10, line
    // separator 12, "ij" 13, CR 15, so the size is 16.
    const lsp::LineIndex index(text);
    // The lines are ab, cd, ef, gh and ij; the closing CR does not open a sixth. Language lines
    // count from 1, protocol lines from 0.
    QCOMPARE(index.languageLineCount(), 5);
    QCOMPARE(index.languageLineStart(3), 7); // "ef"
    QCOMPARE(index.positionOf(7).line, 1);
    QCOMPARE(index.positionOf(7).character, 3);
    QCOMPARE(index.languageLineAt(8), 3);
    QCOMPARE(index.offsetOf({2, 1}), 11);
    QCOMPARE(index.offsetOf({2, 99}), 15); // clamped to the line, before its CR
    // A line past the end gives the end of the text, not an error.
    QCOMPARE(index.offsetOf({9, 0}), text.size());
    QCOMPARE(index.positionOf(text.size()).line, 3);
}

void TestLsp::initializeAnswersCapabilities()
{
    LspClient client;
    const QJsonObject response = client.request(QStringLiteral("initialize"),
                                                {{QStringLiteral("capabilities"), QJsonObject()}});
    const QJsonObject capabilities = response.value(QStringLiteral("result"))
                                         .toObject()
                                         .value(QStringLiteral("capabilities"))
                                         .toObject();
    // 2 is the protocol's incremental sync: the client may send edits of ranges, as
    // changesIncrementalAndFull does.
    QCOMPARE(capabilities.value(QStringLiteral("textDocumentSync"))
                 .toObject()
                 .value(QStringLiteral("change"))
                 .toInt(),
             2);
    // Tests that the keys are there and not their values, since the protocol allows either true or
    // an object of options.
    for (const char *provider : {"hoverProvider", "documentSymbolProvider", "definitionProvider",
                                 "referencesProvider", "codeActionProvider", "completionProvider"})
        QVERIFY2(capabilities.contains(QLatin1String(provider)), provider);
    // A second initialize on the same connection is an invalid request.
    QCOMPARE(errorCode(client.request(QStringLiteral("initialize"))), -32600);
}

void TestLsp::diagnosticsAreTheEveryProblemList()
{
    Session session;
    const QStringList found = diagnosticsOf(session.firstDiagnostics);
    QCOMPARE(found, expectedDiagnostics(Faulty));
    // Without this, the comparison above would also hold if both lists were empty.
    QVERIFY(found.size() >= 6);
    QVERIFY(found.contains(QStringLiteral(
        "1:8-1:12 1 Error: action must be valid. In line 2 \"4<-t1:3@play\" [KVC105]")));

    // Lines the language breaks where the protocol does not: a form feed.
    Session feeds(QStringLiteral("3->t1:4\f4<-t1:3@play\n4<-t1:3@Stop"));
    const QStringList fed = diagnosticsOf(feeds.firstDiagnostics);
    QCOMPARE(fed, expectedDiagnostics(QStringLiteral("3->t1:4\f4<-t1:3@play\n4<-t1:3@Stop")));
    QVERIFY(fed.first().startsWith(QLatin1String("0:16-0:20 1 ")));

    // Characters beyond ASCII, one beyond the Basic Multilingual Plane, and
    // a quotation mark and a backslash in the quoted line.
    const QString wide = QStringLiteral("4<-t1:3@Pl\u00e2y\U0001F600 \"\\\n");
    // The emoji is two UTF-16 units, in QString and in the protocol alike; counting code points or
    // UTF-8 bytes would put the end of the range elsewhere. The quotation mark and the backslash
    // have to survive JSON escaping in the message.
    Session unicode(wide);
    QCOMPARE(diagnosticsOf(unicode.firstDiagnostics), expectedDiagnostics(wide));
    QCOMPARE(diagnosticsOf(unicode.firstDiagnostics).size(), 1);
}

void TestLsp::changesIncrementalAndFull()
{
    Session session;
    // Mend line 1: "play" -> "Play", as an edit of its range.
    const QJsonObject edit{{QStringLiteral("range"),
                            QJsonObject{{QStringLiteral("start"), position(1, 8)},
                                        {QStringLiteral("end"), position(1, 9)}}},
                           {QStringLiteral("text"), QStringLiteral("P")}};
    // And add a line at the end, in the same notification.
    const QJsonObject append{{QStringLiteral("range"),
                              QJsonObject{{QStringLiteral("start"), position(6, 0)},
                                          {QStringLiteral("end"), position(6, 0)}}},
                             {QStringLiteral("text"), QStringLiteral("9->t2:4\n")}};
    // The changes of one notification apply in order, each to the text the one before it left. The
    // first swaps one letter for another, so the position of the second holds either way.
    session.client.notify(QStringLiteral("textDocument/didChange"),
                          {{QStringLiteral("textDocument"),
                            QJsonObject{{QStringLiteral("uri"), Uri},
                                        {QStringLiteral("version"), 2}}},
                           {QStringLiteral("contentChanges"), QJsonArray{edit, append}}});
    // Builds the same result by plain string work, apart from ranges. "@play" occurs once in
    // Faulty.
    QString changed = Faulty;
    changed.replace(QStringLiteral("@play"), QStringLiteral("@Play"));
    changed += QStringLiteral("9->t2:4\n");
    const QJsonObject after = session.client.next(
        QStringLiteral("textDocument/publishDiagnostics"));
    // The version tells the client which text the diagnostics belong to; 2 is the one sent with
    // the change.
    QCOMPARE(
        after.value(QStringLiteral("params")).toObject().value(QStringLiteral("version")).toInt(),
        2);
    // One publish has to show both edits, so it may not be sent between them.
    QCOMPARE(diagnosticsOf(after), expectedDiagnostics(changed));

    // The whole text.
    session.client.notify(QStringLiteral("textDocument/didChange"),
                          {{QStringLiteral("textDocument"),
                            QJsonObject{{QStringLiteral("uri"), Uri},
                                        {QStringLiteral("version"), 3}}},
                           {QStringLiteral("contentChanges"),
                            QJsonArray{QJsonObject{{QStringLiteral("text"),
                                                    QStringLiteral("3->t1:4\n4<-t1:3@Play\n")}}}}});
    // A change without a range replaces the whole text. Device 3 sends t1 to 4 and 4 plays on it,
    // so there is nothing left to report.
    QVERIFY(diagnosticsOf(session.client.next(QStringLiteral("textDocument/publishDiagnostics")))
                .isEmpty());

    // Closing clears the client's list.
    session.client.notify(QStringLiteral("textDocument/didClose"),
                          {{QStringLiteral("textDocument"),
                            QJsonObject{{QStringLiteral("uri"), Uri}}}});
    const QJsonObject closed = session.client.next(
        QStringLiteral("textDocument/publishDiagnostics"));
    // Tells a publish with an empty list from no publish at all, which diagnosticsOf would show
    // alike.
    QVERIFY(!closed.isEmpty());
    QVERIFY(diagnosticsOf(closed).isEmpty());
    // The closed document is unknown to the server again, so its URI makes the parameters invalid.
    QCOMPARE(errorCode(session.client.request(QStringLiteral("textDocument/hover"), at(0, 0))),
             -32602);
}

void TestLsp::completionContexts_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("character");
    QTest::addColumn<int>("trigger");          // 1: asked, 2: a trigger character
    QTest::addColumn<QStringList>("expected"); // the first few labels

    // Characters are cursor places between letters: in "3->t1,ax:4,7" character 3 is right after
    // the arrow.
    QTest::newRow("after send arrow") << 0 << 3 << 2 << QStringList{"t1", "t2", "t3"};
    // The cursor stands between the a and the x, so the names that begin with the typed "a" come
    // first.
    QTest::newRow("in sensor list") << 0 << 7 << 1 << QStringList{"ax", "ay", "az"};
    // The devices named anywhere in Faulty: 7 is there only as a target and 9 only as a sender,
    // and both are offered.
    QTest::newRow("after send colon") << 0 << 9 << 2 << QStringList{"3", "4", "5", "7", "9"};
    QTest::newRow("receive sensor") << 2 << 3 << 2 << QStringList{"t1", "t2"};
    QTest::newRow("receive sender") << 2 << 6 << 2 << QStringList{"3", "4"};
    QTest::newRow("after at, typed S") << 2 << 9 << 1 << QStringList{"Stop"};
    QTest::newRow("line start") << 4 << 0 << 1 << QStringList{"3", "4", "5"};
    // Right after the opening bracket of "[10,20]", where values are free numbers and nothing is
    // offered.
    QTest::newRow("mapping") << 2 << 13 << 1 << QStringList{};
}

void TestLsp::completionContexts()
{
    QFETCH(int, line);
    QFETCH(int, character);
    QFETCH(int, trigger);
    QFETCH(QStringList, expected);
    // Made at the first row and not in a setup slot, so no server starts when the completion test
    // is not run.
    if (!shared)
        shared = std::make_unique<Session>(); // one server for the whole table
    Session *session = shared.get();
    QJsonObject params = at(line, character);
    params.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("triggerKind"), trigger}});
    const QStringList found = labels(
        session->client.request(QStringLiteral("textDocument/completion"), params));
    // Compares as many labels as the row gives, so longer lists pass as long as they begin this
    // way.
    QCOMPARE(found.mid(0, expected.size()), expected);
    // With nothing expected the comparison above is of two empty lists and holds for any answer,
    // so emptiness is tested here.
    if (expected.isEmpty())
        QVERIFY(found.isEmpty());
}

void TestLsp::hoverTexts_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("character");
    QTest::addColumn<QString>("expected");

    QTest::newRow("send line") << 0 << 0 << "device 3 sends t1 and ax to device 4 and to device 7";
    // On a name, the sentence about the line comes first and the entry for the name follows on a
    // new line.
    QTest::newRow("send line, on a sensor")
        << 0 << 7
        << "device 3 sends t1 and ax to device 4 and to device 7\n"
           "sensor ax, number 7, of the group ax, ay and az";
    QTest::newRow("receive line, on its action")
        << 2 << 9
        << "device 4 performs Stop with mapping values 10 and 20 when it receives ax from device 3\n"
           "action Stop, number 2, English row; Spanish: Detener";
    // The unknown sensor T1 leaves no sentence for the line, but the action under the cursor is
    // known and still explained.
    QTest::newRow("faulty line, on a known name")
        << 3 << 10 << "action Pause, number 1, English row; Spanish: Pausar";
    // Neither the line nor the name under the cursor can be explained; an empty text here stands
    // for a null result.
    QTest::newRow("faulty line, unknown name") << 1 << 9 << QString();
}

void TestLsp::hoverTexts()
{
    QFETCH(int, line);
    QFETCH(int, character);
    QFETCH(QString, expected);
    Session session;
    const QJsonObject response = session.client.request(QStringLiteral("textDocument/hover"),
                                                        at(line, character));
    // An error response has no `result`, so this tells "nothing to show" from a refusal.
    QVERIFY(response.contains(QStringLiteral("result")));
    const QJsonValue result = response.value(QStringLiteral("result"));
    if (expected.isEmpty()) {
        QVERIFY(result.isNull());
        return;
    }
    QCOMPARE(result.toObject()
                 .value(QStringLiteral("contents"))
                 .toObject()
                 .value(QStringLiteral("value"))
                 .toString(),
             expected);
}

void TestLsp::symbolsAreDevices()
{
    Session session;
    const QJsonArray symbols = session.client
                                   .request(QStringLiteral("textDocument/documentSymbol"),
                                            {{QStringLiteral("textDocument"),
                                              QJsonObject{{QStringLiteral("uri"), Uri}}}})
                                   .value(QStringLiteral("result"))
                                   .toArray();
    QStringList found;
    // Each device becomes its name and the start lines of its children, such as "device 5:4".
    for (const QJsonValue &value : symbols) {
        const QJsonObject device = value.toObject();
        QStringList lines;
        for (const QJsonValue &child : device.value(QStringLiteral("children")).toArray())
            lines << QString::number(child.toObject()
                                         .value(QStringLiteral("range"))
                                         .toObject()
                                         .value(QStringLiteral("start"))
                                         .toObject()
                                         .value(QStringLiteral("line"))
                                         .toInt());
        found << device.value(QStringLiteral("name")).toString() + QLatin1Char(':')
                     + lines.join(QLatin1Char(','));
    }
    QCOMPARE(found, (QStringList{"device 3:0", "device 4:1,2,3,5", "device 5:4"}));
}

void TestLsp::definitionAndReferences()
{
    Session session(
        QStringLiteral("3->t1,ax:4,7-9\n4<-t1:3@Play\n3->ax:4\n7->t1:3\n4<-ax:3@Stop\n"));
    // Takes the start line of each location, in the order given. A null result or an error gives
    // an empty list.
    const auto lines = [](const QJsonObject &response) {
        QList<int> found;
        for (const QJsonValue &value : response.value(QStringLiteral("result")).toArray())
            found << value.toObject()
                         .value(QStringLiteral("range"))
                         .toObject()
                         .value(QStringLiteral("start"))
                         .toObject()
                         .value(QStringLiteral("line"))
                         .toInt();
        return found;
    };
    LspClient &client = session.client;
    // From a device ID: the lines where it sends or receives.
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/definition"), at(0, 0))),
             (QList<int>{0, 2}));
    // Character 9 is the target 4, which sends nothing here, so its receive lines are the answer.
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/definition"), at(0, 9))),
             (QList<int>{1, 4}));
    // Inside a range: the number under the cursor.
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/definition"), at(0, 11))),
             (QList<int>{3}));
    // From a receive line's sensor or sender: the send lines that feed it.
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/definition"), at(4, 4))),
             (QList<int>{0, 2}));
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/definition"), at(1, 6))),
             (QList<int>{0}));
    // Inside the action name there is nothing to go to. Null is tested directly, since `lines`
    // would show an error as an empty list too.
    QVERIFY(client.request(QStringLiteral("textDocument/definition"), at(1, 9))
                .value(QStringLiteral("result"))
                .isNull());
    // References of device 4: its own lines and the lines that name it.
    QJsonObject params = at(1, 0);
    params.insert(QStringLiteral("context"),
                  QJsonObject{{QStringLiteral("includeDeclaration"), true}});
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/references"), params)),
             (QList<int>{0, 1, 2, 4}));
    params.insert(QStringLiteral("context"),
                  QJsonObject{{QStringLiteral("includeDeclaration"), false}});
    // Without the declaration its own lines drop out.
    QCOMPARE(lines(client.request(QStringLiteral("textDocument/references"), params)),
             (QList<int>{0, 2}));
}

void TestLsp::codeActionReplacesUnknownName()
{
    Session session;
    // An empty range at the line's start, away from the name, and no diagnostics in the context:
    // the server has to find the fix from its own knowledge of that line.
    const QJsonObject params{{QStringLiteral("textDocument"),
                              QJsonObject{{QStringLiteral("uri"), Uri}}},
                             {QStringLiteral("range"),
                              QJsonObject{{QStringLiteral("start"), position(1, 0)},
                                          {QStringLiteral("end"), position(1, 0)}}},
                             {QStringLiteral("context"),
                              QJsonObject{{QStringLiteral("diagnostics"), QJsonArray()}}}};
    const QJsonArray actions = session.client
                                   .request(QStringLiteral("textDocument/codeAction"), params)
                                   .value(QStringLiteral("result"))
                                   .toArray();
    QCOMPARE(actions.size(), 1);
    const QJsonObject action = actions.first().toObject();
    QCOMPARE(action.value(QStringLiteral("kind")).toString(), QStringLiteral("quickfix"));
    QCOMPARE(action.value(QStringLiteral("title")).toString(),
             QStringLiteral("Did you mean Play? Replace 'play'"));
    // `changes` maps a document URI to a list of edits; a wrong URI gives an empty object here,
    // and the comparisons below fail.
    const QJsonObject edit = action.value(QStringLiteral("edit"))
                                 .toObject()
                                 .value(QStringLiteral("changes"))
                                 .toObject()
                                 .value(Uri)
                                 .toArray()
                                 .first()
                                 .toObject();
    QCOMPARE(edit.value(QStringLiteral("newText")).toString(), QStringLiteral("Play"));
    const QJsonObject range = edit.value(QStringLiteral("range")).toObject();
    // From 8 to 12 is exactly `play` in "4<-t1:3@play"; the @ before it stays.
    QCOMPARE(
        range.value(QStringLiteral("start")).toObject().value(QStringLiteral("character")).toInt(),
        8);
    QCOMPARE(
        range.value(QStringLiteral("end")).toObject().value(QStringLiteral("character")).toInt(),
        12);
}

void TestLsp::hostileMessages_data()
{
    // Each row has the bytes, the error code wanted and the id wanted in the answer. The codes are
    // those of JSON-RPC: -32700 parse error, -32600 invalid request, -32601 unknown method, -32602
    // invalid parameters; 0 stands for no error. A default QJsonValue is null, the id of an answer
    // to a message whose own id could not be used.
    QTest::addColumn<QByteArray>("bytes"); // sent as they are
    QTest::addColumn<int>("code");
    QTest::addColumn<QJsonValue>("id");

    const auto body = [](const QByteArray &b) { return lsp::framed(b); };
    // The id 5 stands in the text, but a body that does not parse as a whole has no id to give
    // back.
    QTest::newRow("malformed JSON")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,") << -32700 << QJsonValue();
    QTest::newRow("invalid UTF-8")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"\xff\xfe\"}") << -32700 << QJsonValue();
    QTest::newRow("not an object") << body("[1,2,3]") << -32600 << QJsonValue();
    // This is sound JSON with a usable id, so the refusal carries that id.
    QTest::newRow("no jsonrpc") << body("{\"id\":5,\"method\":\"textDocument/hover\"}") << -32600
                                << QJsonValue(5);
    QTest::newRow("method a number")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":7}") << -32600 << QJsonValue(5);
    // A fraction is no usable id, so it is not echoed and the answer has null.
    QTest::newRow("id a fraction")
        << body("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"x\"}") << -32600 << QJsonValue();
    QTest::newRow("id huge") << body("{\"jsonrpc\":\"2.0\",\"id\":1e300,\"method\":\"x\"}")
                             << -32600 << QJsonValue();
    // The largest 32-bit int as character, where adding a line's start would overflow. It is past
    // the line's end, which is no error, so an ordinary answer is wanted.
    QTest::newRow("character huge") << body(
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/completion\",\"params\":{\"textDocument\":"
        "{\"uri\":\"file:///tmp/show.kvc\"},\"position\":{\"line\":2,\"character\":2147483647}}}")
                                    << 0 << QJsonValue(5);
    QTest::newRow("id an object") << body("{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"x\"}")
                                  << -32600 << QJsonValue();
    // A string id comes back as a string.
    QTest::newRow("unknown method") << body("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"x/y\"}")
                                    << -32601 << QJsonValue(QStringLiteral("a"));
    // `params` may be an object or an array; a string makes the request itself invalid, before the
    // method looks at it.
    QTest::newRow("params a string")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/hover\",\"params\":\"x\"}")
        << -32600 << QJsonValue(5);
    QTest::newRow("params without position") << body(
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":"
        "{\"uri\":\"file:///tmp/show.kvc\"}}}")
                                             << -32602 << QJsonValue(5);
    QTest::newRow("negative line") << body(
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":"
        "{\"uri\":\"file:///tmp/show.kvc\"},\"position\":{\"line\":-1,\"character\":0}}}")
                                   << -32602 << QJsonValue(5);
    QTest::newRow("document not open") << body(
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/completion\",\"params\":{\"textDocument\":"
        "{\"uri\":\"file:///nowhere.kvc\"},\"position\":{\"line\":0,\"character\":0}}}")
                                       << -32602 << QJsonValue(5);
    // The brackets balance, so the depth alone is the reason for refusal.
    QTest::newRow("deep nesting") << body(QByteArray(5000, '[') + QByteArray(5000, ']')) << -32700
                                  << QJsonValue();
    // Faults of the header are answered as well, as parse errors with a null id.
    QTest::newRow("no Content-Length")
        << QByteArray("Content-Type: text\r\n\r\n") << -32700 << QJsonValue();
    QTest::newRow("length not a number")
        << QByteArray("Content-Length: lots\r\n\r\n") << -32700 << QJsonValue();
    QTest::newRow("raw control character in a string")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\x01y\"}") << -32700 << QJsonValue();
    QTest::newRow("raw tab in a string")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\ty\"}") << -32700 << QJsonValue();
    // The NUL is added as a char, since a QByteArray made from a literal would end at it.
    QTest::newRow("raw NUL in a string")
        << body(QByteArray("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x") + '\0' + "y\"}")
        << -32700 << QJsonValue();
    QTest::newRow("invalid escape")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\\qy\"}") << -32700 << QJsonValue();
    QTest::newRow("short unicode escape")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"\\u12\"}") << -32700 << QJsonValue();
    QTest::newRow("leading zero") << body("{\"jsonrpc\":\"2.0\",\"id\":05,\"method\":\"x\"}")
                                  << -32700 << QJsonValue();
    QTest::newRow("trailing comma")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\",}") << -32700 << QJsonValue();
    QTest::newRow("text after the object")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"x\"} x") << -32700 << QJsonValue();
    // A bare number is JSON but no message, hence -32600; "5 x" further down is not JSON, hence
    // -32700.
    QTest::newRow("a number") << body(" 5 ") << -32600 << QJsonValue();
    QTest::newRow("a string") << body("\"initialize\"") << -32600 << QJsonValue();
    QTest::newRow("true") << body("true") << -32600 << QJsonValue();
    QTest::newRow("null") << body("null") << -32600 << QJsonValue();
    QTest::newRow("a number then garbage") << body("5 x") << -32700 << QJsonValue();
    // Null passes as `params` in the message, so the fault is found by the method that needs a
    // position.
    QTest::newRow("params null where needed")
        << body("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/hover\",\"params\":null}")
        << -32602 << QJsonValue(5);
    // A request that must not be answered: its header gives two lengths.
    const QByteArray hover =
        "{\"jsonrpc\":\"2.0\",\"id\":77,\"method\":\"textDocument/hover\",\"params\":{"
        "\"textDocument\":{\"uri\":\"file:///tmp/show.kvc\"},\"position\":"
        "{\"line\":0,\"character\":0}}}";
    // The right length of the hover body. If the server ran that body, the answer would carry id
    // 77 and a result in place of null and an error.
    const QByteArray size = QByteArray::number(hover.size());
    // The second name is in lower case, so the two count as the same field only if case is
    // ignored.
    QTest::newRow("two equal Content-Length")
        << "Content-Length: " + size + "\r\ncontent-length: " + size + "\r\n\r\n" + hover << -32700
        << QJsonValue();
    QTest::newRow("conflicting Content-Length, the first right")
        << "Content-Length: " + size + "\r\nContent-Length: 9\r\n\r\n" + hover << -32700
        << QJsonValue();
    QTest::newRow("conflicting Content-Length, the second right")
        << "Content-Length: 4000\r\nContent-Length: " + size + "\r\n\r\n" + hover << -32700
        << QJsonValue();
    // This length is past the size limit and past a 32-bit int, yet the answer is the one for two
    // lengths and the shorter one still finds the body's end.
    QTest::newRow("conflicting Content-Length, one above 64 MiB")
        << "Content-Length: 99999999999\r\nContent-Length: " + size + "\r\n\r\n" + hover << -32700
        << QJsonValue();
    // A body of 64 MiB is read now (a document of that size may come in
    // it): spaces are no JSON. Above the message bound: tst_lspfeatures.
    QTest::newRow("64 MiB of blanks")
        << QByteArray("Content-Length: 67108865\r\n\r\n") + QByteArray(67108865, ' ') << -32700
        << QJsonValue();
}

void TestLsp::hostileMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QFETCH(QJsonValue, id);
    Session session;
    session.client.sendRaw(bytes);
    // Takes the very next message, whatever its id, since many rows want null. The long wait is
    // for the row that sends 64 MiB.
    const QJsonObject response = session.client.any(60000);
    QCOMPARE(errorCode(response), code);
    // A response without an `id` gives an undefined value, which is not equal to null, so the key
    // has to be there.
    QCOMPARE(response.value(QStringLiteral("id")),
             id.isUndefined() ? QJsonValue(QJsonValue::Null) : id);
    // The server goes on as before.
    const QJsonObject hover = session.client.request(QStringLiteral("textDocument/hover"),
                                                     at(0, 0));
    QVERIFY(hover.value(QStringLiteral("result")).toObject().contains(QStringLiteral("contents")));
    QVERIFY(session.client.running());
}

void TestLsp::beforeInitializeAndAfterShutdown()
{
    LspClient client;
    // -32002 is the protocol's code for a server that is not initialized yet.
    QCOMPARE(errorCode(client.request(QStringLiteral("textDocument/hover"), at(0, 0))), -32002);
    // A notification before initialize is dropped without an answer.
    client.notify(QStringLiteral("textDocument/didOpen"), openParams(Faulty));
    client.request(QStringLiteral("initialize"), {{QStringLiteral("capabilities"), QJsonObject()}});
    // The document counts as not open, which shows that the early didOpen was dropped and not kept
    // for later.
    QCOMPARE(errorCode(client.request(QStringLiteral("textDocument/hover"), at(0, 0))), -32602);
    QVERIFY(client.request(QStringLiteral("shutdown")).value(QStringLiteral("result")).isNull());
    // After shutdown the process still answers, but refuses requests as invalid.
    QCOMPARE(errorCode(client.request(QStringLiteral("textDocument/hover"), at(0, 0))), -32600);
}

void TestLsp::endings_data()
{
    QTest::addColumn<bool>("shutdown");
    QTest::addColumn<bool>("exit");
    QTest::addColumn<QByteArray>("params"); // as written in shutdown and exit
    QTest::addColumn<int>("status");
    // Begins with a comma because it is pasted in behind the `method` field.
    const QByteArray object = ",\"params\":{}";
    const QByteArray null = ",\"params\":null";
    const QByteArray none;
    // The status depends on shutdown alone: 0 if it came before the end, 1 if not. Whether the end
    // is an exit notification or the close of the input makes no difference, and neither does the
    // form of `params`.
    QTest::newRow("shutdown, exit") << true << true << object << 0;
    QTest::newRow("exit alone") << false << true << object << 1;
    QTest::newRow("shutdown, end of input") << true << false << object << 0;
    QTest::newRow("end of input") << false << false << object << 1;
    QTest::newRow("shutdown, exit, params null") << true << true << null << 0;
    QTest::newRow("exit alone, params null") << false << true << null << 1;
    QTest::newRow("shutdown, end of input, params null") << true << false << null << 0;
    QTest::newRow("shutdown, exit, no params") << true << true << none << 0;
    QTest::newRow("exit alone, no params") << false << true << none << 1;
}

void TestLsp::endings()
{
    QFETCH(bool, shutdown);
    QFETCH(bool, exit);
    QFETCH(QByteArray, params);
    QFETCH(int, status);
    Session session;
    if (shutdown) {
        // Written by hand, since request() and notify() put an object in `params` and could send
        // neither null nor a message without it. The id 900 is far from the ones request() counts
        // up from 1.
        session.client.sendBody("{\"jsonrpc\":\"2.0\",\"id\":900,\"method\":\"shutdown\"" + params
                                + "}");
        // Waits for the answer before exit is sent, so the two messages can't overlap.
        const QJsonObject response = session.client.responseTo(900);
        QVERIFY(response.contains(QStringLiteral("result")));
        QVERIFY(response.value(QStringLiteral("result")).isNull());
        QVERIFY(!response.contains(QStringLiteral("error")));
    }
    if (exit)
        session.client.sendBody("{\"jsonrpc\":\"2.0\",\"method\":\"exit\"" + params + "}");
    else
        session.client.closeInput();
    // finish() gives -1 for a crash or a timeout, which matches neither 0 nor 1.
    QCOMPARE(session.client.finish(), status);
}

// Makes a core application without a display. The moc output is included below because the class
// with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestLsp)
#include "tst_lsp.moc"
