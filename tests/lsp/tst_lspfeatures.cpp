// kvc lsp as a process: its reading of every text against kvc check, its
// diagnostics on the wire, and rename, highlights, formatting, semantic
// tokens and folding as a table of protocol cases.

#include "document.h"
#include "documents.h"
#include "framing.h"
#include "linesplit.h"
#include "lspclient.h"
#include "methods.h"
#include "positions.h"
#include "problems.h"
#include "verifier.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kvc;

namespace {

// The shared key of these tests: the params builders use it by default, and summary looks up a
// rename's edits in the changes map under it. A rename in a document opened under another URI
// would find no edits there and come out as the unchanged text.
const QString Uri = QStringLiteral("file:///tmp/features.kvc");

// Both numbers count from zero, and character counts UTF-16 units, while the lines in kvc's own
// messages count from 1.
QJsonObject position(int line, int character)
{
    return {{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}

QJsonObject documentParams(const QString &uri = Uri)
{
    return {{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}}};
}

QJsonObject openParams(const QString &text, const QString &uri = Uri)
{
    return {{QStringLiteral("textDocument"),
             QJsonObject{{QStringLiteral("uri"), uri},
                         {QStringLiteral("languageId"), QStringLiteral("kvc")},
                         {QStringLiteral("version"), 1},
                         {QStringLiteral("text"), text}}}};
}

// The changes are applied in array order, each to the text the one before it left, so a later
// range must be measured in the already edited text.
QJsonObject changeParams(int version, const QJsonArray &changes, const QString &uri = Uri)
{
    return {{QStringLiteral("textDocument"),
             QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("version"), version}}},
            {QStringLiteral("contentChanges"), changes}};
}

// The end is exclusive: equal positions insert, and an empty text deletes the range. {1, 8} to {1,
// 9} covers one UTF-16 unit.
QJsonObject rangeEdit(lsp::Position from, lsp::Position to, const QString &text)
{
    return {{QStringLiteral("range"),
             QJsonObject{{QStringLiteral("start"), position(from.line, from.character)},
                         {QStringLiteral("end"), position(to.line, to.character)}}},
            {QStringLiteral("text"), text}};
}

// A client that has initialized the server (pulling diagnostics or not) and
// opened `text`.
struct Session {
    LspClient client;
    // The protocol wants this order: initialize answered first, then initialized, then didOpen. As
    // didOpen is a notification, the constructor returns without waiting for the text to be
    // checked, which the tests with long texts depend on.
    explicit Session(const QString &text, bool pull = false)
    {
        // The diagnostic key counts by being there, even with an empty object as its value.
        // Without it the session is one that gets its diagnostics pushed.
        const QJsonObject capabilities =
            pull ? QJsonObject{{QStringLiteral("textDocument"),
                                QJsonObject{{QStringLiteral("diagnostic"), QJsonObject()}}}}
                 : QJsonObject();
        client.request(QStringLiteral("initialize"),
                       {{QStringLiteral("capabilities"), capabilities}});
        client.notify(QStringLiteral("initialized"));
        client.notify(QStringLiteral("textDocument/didOpen"), openParams(text));
    }
    // Asks for the current list. A response without a result comes back as an empty object, so a
    // test that looks for a kind or for items fails on it rather than crashes.
    QJsonObject pull(const QString &previous = QString(), int timeoutMs = 10000)
    {
        QJsonObject params = documentParams();
        // Tested for null, not for empty, so that an empty id passed on purpose would still be
        // sent.
        if (!previous.isNull())
            params.insert(QStringLiteral("previousResultId"), previous);
        return client.request(QStringLiteral("textDocument/diagnostic"), params, timeoutMs)
            .value(QStringLiteral("result"))
            .toObject();
    }
};

QString applyEdits(const QString &text, const QJsonArray &edits)
{
    // Applied from the last to the first, as clients do.
    const lsp::LineIndex index(text);
    // Start, end and new text of each edit. Both offsets are measured in the original text,
    // through the one index made above, because the edits of one response all refer to the
    // document before any of them.
    std::vector<std::tuple<int, int, QString>> pieces;
    for (const QJsonValue &value : edits) {
        const QJsonObject edit = value.toObject();
        const QJsonObject range = edit.value(QStringLiteral("range")).toObject();
        const auto offset = [&index](const QJsonObject &at) {
            return index.offsetOf({at.value(QStringLiteral("line")).toInt(),
                                   at.value(QStringLiteral("character")).toInt()});
        };
        pieces.emplace_back(offset(range.value(QStringLiteral("start")).toObject()),
                            offset(range.value(QStringLiteral("end")).toObject()),
                            edit.value(QStringLiteral("newText")).toString());
    }
    // Replacing at the back leaves the offsets in front of it valid. Were the 3 at offset 0 made
    // 30 first, everything behind it would have moved by one. Only starts are compared and
    // std::sort promises no order among equals, so the edits must have distinct starts.
    std::sort(pieces.begin(), pieces.end(),
              [](const auto &a, const auto &b) { return std::get<0>(a) > std::get<0>(b); });
    QString result = text;
    for (const auto &[from, to, newText] : pieces)
        result.replace(from, to - from, newText);
    return result;
}

// Writes a range as the expected column has it, from zero and with the end exclusive: the 9 in
// "3->t1,ax:5,7-9" is 0:13-0:14.
QString rangeText(const QJsonObject &range)
{
    const QJsonObject start = range.value(QStringLiteral("start")).toObject();
    const QJsonObject end = range.value(QStringLiteral("end")).toObject();
    return QStringLiteral("%1:%2-%3:%4")
        .arg(start.value(QStringLiteral("line")).toInt())
        .arg(start.value(QStringLiteral("character")).toInt())
        .arg(end.value(QStringLiteral("line")).toInt())
        .arg(end.value(QStringLiteral("character")).toInt());
}

// A response in a few words: an error's code and message, a rename's text
// after its edits, ranges of locations or highlights, a prepareRename's
// range and placeholder, formatting's text, folding's lines, tokens' data.
QString summary(const QString &method, const QString &text, const QJsonObject &response)
{
    // Errors are looked at before the method, so a refusal reads the same whichever request it
    // answers.
    if (response.contains(QStringLiteral("error"))) {
        const QJsonObject error = response.value(QStringLiteral("error")).toObject();
        return QStringLiteral("error %1: %2")
            .arg(error.value(QStringLiteral("code")).toInt())
            .arg(error.value(QStringLiteral("message")).toString());
    }
    const QJsonValue result = response.value(QStringLiteral("result"));
    // True for a JSON null, the protocol's "nothing here". A response with no result at all holds
    // an undefined value instead, which isNull does not match, so it is not reported as null.
    if (result.isNull())
        return QStringLiteral("null");
    // The slash matters: "textDocument/prepareRename" does not end in "/rename", so it passes this
    // branch and reaches its own below.
    if (method.endsWith(QLatin1String("/rename")))
        return applyEdits(
            text,
            result.toObject().value(QStringLiteral("changes")).toObject().value(Uri).toArray());
    if (method.endsWith(QLatin1String("/formatting")))
        return applyEdits(text, result.toArray());
    if (method.endsWith(QLatin1String("/prepareRename"))) {
        return rangeText(result.toObject().value(QStringLiteral("range")).toObject())
               + QLatin1Char(' ')
               + result.toObject().value(QStringLiteral("placeholder")).toString();
    }
    // Matched anywhere in the name, since the method goes on with /full or /range and both answer
    // with the same data array.
    if (method.contains(QLatin1String("semanticTokens"))) {
        QStringList numbers;
        for (const QJsonValue &n : result.toObject().value(QStringLiteral("data")).toArray())
            numbers << QString::number(n.toInt());
        return numbers.join(QLatin1Char(','));
    }
    QStringList parts;
    for (const QJsonValue &value : result.toArray()) {
        const QJsonObject item = value.toObject();
        // Folding ranges carry startLine themselves, while locations and highlights hold a range
        // object. That difference, not the method's name, picks the format here.
        if (item.contains(QStringLiteral("startLine"))) {
            parts << QStringLiteral("%1-%2%3")
                         .arg(item.value(QStringLiteral("startLine")).toInt())
                         .arg(item.value(QStringLiteral("endLine")).toInt())
                         .arg(item.contains(QStringLiteral("kind")) ? QStringLiteral(" comment")
                                                                    : QString());
        } else {
            QString part = rangeText(item.value(QStringLiteral("range")).toObject());
            // In a highlight, kind is a number, and 3 is the protocol's Write: "w" marks that, "r"
            // any other kind. Locations have no kind and get no letter.
            if (item.contains(QStringLiteral("kind")))
                part += QLatin1String(item.value(QStringLiteral("kind")).toInt() == 3 ? "w" : "r");
            parts << part;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The problems kvc check --all --warnings --format=json finds in `text`, as
// "severity line:column message", written to a file as UTF-8.
QStringList checkedByKvc(const QString &text, const QString &folder)
{
    // One file name for every call: Truncate replaces the text of the round before.
    const QString path = folder + QStringLiteral("/edited.kvc");
    QFile file(path);
    // The failure is returned as if it were a problem found, so the caller's comparison fails and
    // shows it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {QStringLiteral("cannot write")};
    file.write(text.toUtf8());
    file.close();
    QProcess kvc;
    kvc.start(QStringLiteral(KVC_PATH),
              {QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--warnings"),
               QStringLiteral("--format=json"), path});
    kvc.waitForFinished(30000);
    const QJsonObject checked = QJsonDocument::fromJson(kvc.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("files"))
                                    .toArray()
                                    .first()
                                    .toObject();
    QStringList found;
    // The two arrays are given the protocol's severities, 1 for an error and 2 for a warning, so
    // that these lines can be compared with the ones fromDiagnostics writes.
    for (const char *kind : {"errors", "warnings"}) {
        for (const QJsonValue &value : checked.value(QLatin1String(kind)).toArray()) {
            const QJsonObject problem = value.toObject();
            found << QStringLiteral("%1 %2:%3 %4")
                         .arg(QLatin1String(kind) == QLatin1String("errors") ? 1 : 2)
                         .arg(problem.value(QStringLiteral("line")).toInt())
                         .arg(problem.value(QStringLiteral("column")).toInt(1))
                         .arg(problem.value(QStringLiteral("message")).toString());
        }
    }
    found.sort();
    return found;
}

// The same from the server's diagnostics: their start read back into the
// language's lines and characters through the test's own copy of the text.
QStringList fromDiagnostics(const QString &text, const QJsonArray &items)
{
    const lsp::LineIndex index(text);
    QStringList found;
    for (const QJsonValue &value : items) {
        const QJsonObject d = value.toObject();
        const QJsonObject start =
            d.value(QStringLiteral("range")).toObject().value(QStringLiteral("start")).toObject();
        // The protocol position goes to an offset first, because the protocol and the language do
        // not divide a text into the same lines. U+2028 ends a line of the language but not one of
        // the protocol.
        const int offset = index.offsetOf({start.value(QStringLiteral("line")).toInt(),
                                           start.value(QStringLiteral("character")).toInt()});
        const int line = index.languageLineAt(offset);
        // kvc check counts columns in characters, the protocol in UTF-16 units.
        const QString before = text.mid(index.languageLineStart(line),
                                        offset - index.languageLineStart(line));
        // toUcs4 makes one element of a surrogate pair. With a single U+1F600 in front, the
        // problem starts at character 2 of the protocol but at column 2 counted from 1: one
        // character before it, plus one.
        found << QStringLiteral("%1 %2:%3 %4")
                     .arg(d.value(QStringLiteral("severity")).toInt())
                     .arg(line)
                     .arg(before.toUcs4().size() + 1)
                     .arg(d.value(QStringLiteral("message")).toString());
    }
    found.sort();
    return found;
}

// What Verify builds from a text, side by side: tables and device list, or
// the faulty lines' texts and the records of the others.
QString built(const QString &text)
{
    // Runs the verifier in this process, without the server. Told to go on after errors, it also
    // takes in the lines behind a faulty one, so a text with faults still has tables to compare.
    TextVerifier verifier(TextVerifier::Keep::Tables);
    verifier.goOnAfterErrors();
    verifier.add(text);
    const Verification v = verifier.finish();
    QString out;
    for (const auto &[device, records] : v.send) {
        // Records are written out as the hex of their bytes, so a difference in any field shows
        // without this function knowing the fields.
        for (const auto &record : records)
            out += QStringLiteral("S%1:%2 ").arg(device).arg(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(&record), sizeof record).toHex()));
    }
    for (const auto &[device, records] : v.receive) {
        for (const auto &record : records)
            out += QStringLiteral("R%1:%2 ").arg(device).arg(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(&record), sizeof record).toHex()));
    }
    for (const int device : v.keylist)
        out += QStringLiteral("K%1 ").arg(device);
    // Keeps the message from its first quote on and adds no line number: formatting may remove
    // blank lines above a faulty line, and its number would then differ although the line itself
    // is the same.
    for (const LineError &error : v.errors)
        out += QStringLiteral("E[%1] ").arg(
            error.message.mid(error.message.indexOf(QLatin1Char('"'))));
    return out;
}

} // namespace

// Qt Test calls each private slot as a test of its own, and protocolCases once per row of
// protocolCases_data. No state is shared: tests that talk to the server open their own Session,
// while messageBoundAboveEveryDocument and formattingKeepsWhatVerifyBuilds call the code directly
// in this process.
class TestLspFeatures : public QObject
{
    Q_OBJECT

private slots:
    void protocolCases_data();
    void protocolCases();
    void randomEditsAgreeWithCheck();
    void pullAndPushSendOnlyChanges();
    void diagnosticsAreBounded();
    void hoverAnsweredWhileChecking();
    void supersededVersionsAreDropped();
    void documentBoundIsOnTheText();
    void messageBoundAboveEveryDocument();
    void formattingKeepsWhatVerifyBuilds();
};

// Each row is one request on a freshly opened text. Line and character are the cursor in protocol
// terms, and the expected text is in the notation of summary; the word "hover" is a marker that
// protocolCases checks in its own way.
void TestLspFeatures::protocolCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("character");
    QTest::addColumn<QString>("newName"); // rename only
    QTest::addColumn<QString>("expected");

    const QString venue = QStringLiteral(
        "3->t1,ax:5,7-9 # ring\n4<-t1:3@Play\n7<-ax:3@Stop[10,20]\n8->gx:3\n");
    // Device IDs in other scripts' digits: a full-width 3, a mathematical
    // bold 5 (beyond the Basic Multilingual Plane), an Arabic-Indic 7.
    const QString scripts = QStringLiteral(
        "\uFF13->t1:\U0001D7D3\n5<-t1:3@Play\n\u0667->t2:3\n3<-t2:7@Stop\n");
    // A CR directly followed by a line separator: two line breaks.
    const QString crls = QStringLiteral("3->t1:4\r\u20284<-t1:3@play\n4<-t1:3@Stop\n");

    QTest::newRow("definition, full-width digit")
        << scripts << "textDocument/definition" << 1 << 6 << ""
        << "0:0-0:8";
    QTest::newRow("definition, digit beyond the BMP")
        << scripts << "textDocument/definition" << 0 << 6 << ""
        << "1:0-1:12";
    QTest::newRow("references, Arabic-Indic digit")
        << scripts << "textDocument/references" << 3 << 6 << ""
        << "2:0-2:7 3:0-3:12";
    QTest::newRow("hover, full-width digit") << scripts << "textDocument/hover" << 0 << 0 << ""
                                             << "hover";
    QTest::newRow("highlight, range split")
        << venue << "textDocument/documentHighlight" << 2 << 0 << ""
        << "0:11-0:12r 2:0-2:1w";
    // Device 3 is named on all four lines: it starts the first and the last, hence w, and is the
    // other end in the middle two, hence r. The full-width 3 is matched with the plain ones.
    QTest::newRow("highlight, full-width")
        << scripts << "textDocument/documentHighlight" << 3 << 0 << ""
        << "0:0-0:1w 1:6-1:7r 2:6-2:7r 3:0-3:1w";
    QTest::newRow("prepareRename in a range")
        << venue << "textDocument/prepareRename" << 0 << 13 << ""
        << "0:13-0:14 9";
    // Character 4 is the 1 of t1, a digit that belongs to a sensor and not to a device ID, so
    // there is nothing to rename.
    QTest::newRow("prepareRename on a sensor")
        << venue << "textDocument/prepareRename" << 0 << 4 << ""
        << "null";
    QTest::newRow("rename a single ID")
        << venue << "textDocument/rename" << 1 << 0 << "40"
        << "3->t1,ax:5,7-9 # ring\n40<-t1:3@Play\n7<-ax:3@Stop[10,20]\n8->gx:3\n";
    QTest::newRow("rename a sender everywhere")
        << venue << "textDocument/rename" << 0 << 0 << "30"
        << "30->t1,ax:5,7-9 # ring\n4<-t1:30@Play\n7<-ax:30@Stop[10,20]\n8->gx:30\n";
    // Device 8 leaves the middle of 7-9, which becomes 7,9. With the 5 that makes three entries,
    // and 60 would be a fourth, so it gets a new line with the same sender and sensors. The
    // comment stays on the first line.
    QTest::newRow("rename splits a range") << venue << "textDocument/rename" << 3 << 0 << "60"
                                           << "3->t1,ax:5,7,9 # ring\n3->t1,ax:60\n4<-t1:3@Play\n"
                                              "7<-ax:3@Stop[10,20]\n60->gx:3\n";
    // Device 7 leaves the front of 7-9, so 8-9 remains. 5, 8-9 and 61 are three entries, so the
    // line need not be split as in the row above.
    QTest::newRow("rename at a range's end")
        << venue << "textDocument/rename" << 2 << 0 << "61"
        << "3->t1,ax:5,8-9,61 # ring\n4<-t1:3@Play\n61<-ax:3@Stop[10,20]\n8->gx:3\n";
    // Character 8 is the 9 that ends 5-9. The list is already full with three entries, and after
    // 5-8 the new 70 would be the fourth, so it goes to a line of its own.
    QTest::newRow("rename beyond three ranges") << "2->t1:5-9,11,13\n"
                                                << "textDocument/rename" << 0 << 8 << "70"
                                                << "2->t1:5-8,11,13\n2->t1:70\n";
    QTest::newRow("rename other scripts' digits")
        << scripts << "textDocument/rename" << 1 << 0 << "6"
        << "\uFF13->t1:6\n6<-t1:3@Play\n\u0667->t2:3\n3<-t2:7@Stop\n";
    // 8 is no device of its own, but the range 7-9 sends to it.
    QTest::newRow("rename to a taken ID")
        << venue << "textDocument/rename" << 1 << 0 << "8"
        << "error -32803: device 8 is already in this configuration (line 1): "
           "choose an ID that no line names";
    QTest::newRow("rename into a range")
        << venue << "textDocument/rename" << 1 << 0 << "7"
        << "error -32803: device 7 is already in this configuration (line 1): "
           "choose an ID that no line names";
    // 255 is the first number above the allowed range, so this row holds the upper limit in place.
    QTest::newRow("rename outside 2-254")
        << venue << "textDocument/rename" << 1 << 0 << "255"
        << "error -32803: \"255\" is no device ID: a device ID is a number from 2 to 254";
    QTest::newRow("rename to a name")
        << venue << "textDocument/rename" << 1 << 0 << "hall"
        << "error -32803: \"hall\" is no device ID: a device ID is a number from 2 to 254";
    QTest::newRow("definition after CR and LS") << crls << "textDocument/definition" << 2 << 0 << ""
                                                << "1:1-1:13 2:0-2:12";
    // Two comment lines in a row fold, as do the two lines of sender 3. The single line of device
    // 4 and the lone comment at the end have nothing to fold with.
    QTest::newRow("folding") << QStringLiteral("# a\n# b\n3->t1:4\n3->t2:5\n4<-t1:3@Play\n\n# c\n")
                             << "textDocument/foldingRange" << 0 << 0 << ""
                             << "0-1 comment 2-3";
    // Five numbers a token: lines down, characters on, length, type, modifiers. The character
    // counts from the previous token on the same line, or from the line's start on a new one. So
    // 0,2,3,4,0 is "5-6": two units after the 4 at character 6, three long. T1 and 200 carry
    // modifier 2, where t1 and 1 carry 0.
    QTest::newRow("semantic tokens")
        << QStringLiteral("3->t1:4,5-6 # c\n4<-T1:3@Play[1,200]\n")
        << "textDocument/semanticTokens/full" << 0 << 0 << ""
        << "0,0,1,3,1,0,1,2,6,0,0,2,2,1,0,0,3,1,4,0,0,2,3,4,0,0,4,3,0,0,"
           "1,0,1,3,1,0,1,2,6,0,0,2,2,1,2,0,3,1,3,0,0,2,4,2,0,0,5,1,5,0,0,2,3,5,2";
    // Asked for one line (`line`) alone: its comment, placed from the start.
    QTest::newRow("semantic tokens, a range") << QStringLiteral("3->t1:4\n  # c\n4<-t1:3@Play\n")
                                              << "textDocument/semanticTokens/range" << 1 << 0 << ""
                                              << "1,2,3,0,0";
    // Blank lines go at both ends and shrink to one in between, and blanks around lists and
    // comments are set right. The faulty lines, @play and the lone "t1 ", keep even their odd
    // blanks, as their text must not change.
    QTest::newRow("formatting")
        << QStringLiteral("\n\n  #note  \n3->t1:  4,5  #to x\n\n\n4<-t1:3@Play   #  f \n"
                          "4<-t1:3@play  #x\nt1 \n\n")
        << "textDocument/formatting" << 0 << 0 << ""
        << "# note\n3->t1:4,5 # to x\n\n4<-t1:3@Play # f\n4<-t1:3@play  #x\nt1 \n";
}

void TestLspFeatures::protocolCases()
{
    QFETCH(QString, text);
    QFETCH(QString, method);
    QFETCH(int, line);
    QFETCH(int, character);
    QFETCH(QString, newName);
    QFETCH(QString, expected);
    Session session(text);
    QJsonObject params = documentParams();
    // Position and context are sent with every method, including those that do not use them, so
    // one set of params serves the whole table.
    params.insert(QStringLiteral("position"), position(line, character));
    params.insert(QStringLiteral("context"),
                  QJsonObject{{QStringLiteral("includeDeclaration"), true}});
    // 999 lies beyond the end of the line, which the protocol reads as the line's end, so the
    // range covers exactly this one line.
    if (method.endsWith(QLatin1String("/range"))) {
        params.insert(QStringLiteral("range"),
                      QJsonObject{{QStringLiteral("start"), position(line, 0)},
                                  {QStringLiteral("end"), position(line, 999)}});
    }
    // An empty cell means the field is left out, so this table cannot ask for a rename to an empty
    // name.
    if (!newName.isEmpty())
        params.insert(QStringLiteral("newName"), newName);
    // The protocol requires options in a formatting request.
    if (method.endsWith(QLatin1String("/formatting")))
        params.insert(QStringLiteral("options"),
                      QJsonObject{{QStringLiteral("tabSize"), 4},
                                  {QStringLiteral("insertSpaces"), true}});
    const QJsonObject response = session.client.request(method, params);
    if (expected == QLatin1String("hover")) {
        // The device read at its value: the line explained as device 3's.
        const QString value = response.value(QStringLiteral("result"))
                                  .toObject()
                                  .value(QStringLiteral("contents"))
                                  .toObject()
                                  .value(QStringLiteral("value"))
                                  .toString();
        QVERIFY2(value.startsWith(QLatin1String("device 3 sends t1 to device 5")),
                 qPrintable(value));
        return;
    }
    QCOMPARE(summary(method, text, response), expected);
}

void TestLspFeatures::randomEditsAgreeWithCheck()
{
    // The editor reads a CR and the separator after it as two breaks, CR LF
    // as one; so does the text the server checks.
    QCOMPARE(splitLines(editorPlainText(QStringLiteral("a\r\u2028b\r\u2029c\r\nd"))),
             (QStringList{"a", "", "b", "", "c", "d"}));

    // Random edits with every kind of line break and characters that count
    // differently in UTF-16 units, code points and what the eye sees; after
    // each burst the server's list and kvc check's must be the same.
    const QStringList pieces{QStringLiteral("\r"),         QStringLiteral("\r\n"),
                             QStringLiteral("\n"),         QStringLiteral("\u2028"),
                             QStringLiteral("\u2029"),     QStringLiteral("\u0085"),
                             QStringLiteral("\r\u2028"),   QStringLiteral("\r\u2029"),
                             QStringLiteral("\f"),         QStringLiteral("\U0001F600"),
                             QStringLiteral("e\u0301"),    QStringLiteral("\uFF15"),
                             QStringLiteral("\U0001D7D3"), QStringLiteral("\u0663"),
                             QStringLiteral("3->t1:4"),    QStringLiteral("4<-t1:3@Play"),
                             QStringLiteral("@Pla"),       QStringLiteral(":"),
                             QStringLiteral("->"),         QStringLiteral("<-"),
                             QStringLiteral(" # c"),       QStringLiteral("5"),
                             QStringLiteral("t2"),         QStringLiteral("[1,2]"),
                             QStringLiteral(","),          QStringLiteral("-"),
                             QStringLiteral("\u00a0"),     QStringLiteral("x")};
    // The start text already mixes LF, CR LF and a lone CR, and has a misspelt function, so the
    // first rounds have problems to compare too.
    QString text = QStringLiteral(
        "3->t1,ax:4,7-9\n4<-t1:3@Play\r\n7<-ax:3@Stop[10,20]\r4<-t2:9@Vol\n# end\n");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Session session(text, true);
    // A fixed seed: the same edits come on every run, so a failing round can be repeated.
    QRandomGenerator random(20261218);
    // The version openParams sent; every burst must carry a higher one.
    int version = 1;
    for (int round = 0; round < 60; ++round) {
        QJsonArray changes;
        const int count = 1 + int(random.bounded(3));
        for (int i = 0; i < count; ++i) {
            // Made anew for each edit of a burst, because its positions refer to the text after
            // the edits before it.
            const lsp::LineIndex index(text);
            // The upper bound of the draw is exclusive, so size + 1 lets an edit also append at
            // the very end.
            const int from = int(random.bounded(text.size() + 1));
            // Removes up to two units, cut off at the end of the text.
            const int to = std::min(text.size(), from + int(random.bounded(3)));
            QString inserted;
            // The count, 0 to 3, is drawn once as the loop starts. With none drawn the edit only
            // deletes, or does nothing if the range is empty too.
            for (int k = int(random.bounded(4)); k > 0; --k)
                inserted += pieces.at(int(random.bounded(pieces.size())));
            // Never inside a surrogate pair: the protocol's positions are
            // whole UTF-16 units, and clients move by characters.
            if ((from > 0 && from < text.size() && text.at(from).isLowSurrogate())
                || (to > 0 && to < text.size() && text.at(to).isLowSurrogate()))
                continue;
            const lsp::Position start = index.positionOf(from);
            const lsp::Position end = index.positionOf(to);
            // Positions that protocol lines cannot name (inside a CR LF) are
            // left alone.
            if (index.offsetOf(start) != from || index.offsetOf(end) != to)
                continue;
            // The change sent and the test's own copy must move together. The skips above come
            // before both, so a skipped edit leaves server and test with the same text.
            changes.append(rangeEdit(start, end, inserted));
            text.replace(from, to - from, inserted);
        }
        // Sent even if every edit of the burst was skipped; an empty change list must then leave
        // the text as it was.
        session.client.notify(QStringLiteral("textDocument/didChange"),
                              changeParams(++version, changes));
        // The pull follows the change on the same connection, so its answer has to be about the
        // text just edited and not an earlier one.
        const QJsonObject pulled = session.pull();
        const QStringList server = fromDiagnostics(text,
                                                   pulled.value(QStringLiteral("items")).toArray());
        const QStringList check = checkedByKvc(text, folder.path());
        // QCOMPARE leaves the function when it fails, so the text that caused it is printed first.
        if (server != check) {
            qWarning() << "text after round" << round << text;
            QCOMPARE(server, check);
        }
    }
}

void TestLspFeatures::pullAndPushSendOnlyChanges()
{
    // Pulled: a result id, and "unchanged" while the list is the same.
    Session pulling(QStringLiteral("3->t1:4\n4<-t1:3@play # x\n"), true);
    const QJsonObject first = pulling.pull();
    QCOMPARE(first.value(QStringLiteral("kind")).toString(), QStringLiteral("full"));
    // Counts severity 1 alone, so warnings in the list do not disturb the numbers expected below.
    const auto errors = [](const QJsonObject &result) {
        int count = 0;
        for (const QJsonValue &item : result.value(QStringLiteral("items")).toArray())
            count += item.toObject().value(QStringLiteral("severity")).toInt() == 1;
        return count;
    };
    QCOMPARE(errors(first), 1);
    const QString id = first.value(QStringLiteral("resultId")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(pulling.pull(id).value(QStringLiteral("kind")).toString(),
             QStringLiteral("unchanged"));
    // A comment line added at the end leaves the list as it was.
    pulling.client.notify(QStringLiteral("textDocument/didChange"),
                          changeParams(2, {rangeEdit({2, 0}, {2, 0}, QStringLiteral("# y\n"))}));
    QCOMPARE(pulling.pull(id).value(QStringLiteral("kind")).toString(),
             QStringLiteral("unchanged"));
    pulling.client.notify(QStringLiteral("textDocument/didChange"),
                          changeParams(3, {rangeEdit({1, 8}, {1, 9}, QStringLiteral("P"))}));
    const QJsonObject mended = pulling.pull(id);
    QCOMPARE(mended.value(QStringLiteral("kind")).toString(), QStringLiteral("full"));
    QCOMPARE(errors(mended), 0);
    QVERIFY(mended.value(QStringLiteral("resultId")).toString() != id);
    // A client that pulls is pushed nothing.
    QVERIFY(pulling.client.next(QStringLiteral("textDocument/publishDiagnostics"), 300).isEmpty());

    // Pushed: once at the start, then only what changed the list.
    Session pushed(QStringLiteral("3->t1:4\n4<-t1:3@play # x\n"));
    // Takes the first push off the queue, so that the next call sees what came after it.
    QVERIFY(!pushed.client.next(QStringLiteral("textDocument/publishDiagnostics")).isEmpty());
    // Version 2 adds a comment and leaves the list alone; version 3 mends the error. The next push
    // must therefore be version 3's, with nothing sent for version 2.
    pushed.client.notify(QStringLiteral("textDocument/didChange"),
                         changeParams(2, {rangeEdit({2, 0}, {2, 0}, QStringLiteral("# y\n"))}));
    pushed.client.notify(QStringLiteral("textDocument/didChange"),
                         changeParams(3, {rangeEdit({1, 8}, {1, 9}, QStringLiteral("P"))}));
    const QJsonObject next = pushed.client.next(QStringLiteral("textDocument/publishDiagnostics"));
    QCOMPARE(
        next.value(QStringLiteral("params")).toObject().value(QStringLiteral("version")).toInt(),
        3);
    // The lambda expects a pull's result, with its list under items, so the pushed list is wrapped
    // to look like one. An empty list is passed as an empty object, which counts as zero errors
    // just the same.
    QCOMPARE(errors(next.value(QStringLiteral("params"))
                            .toObject()
                            .value(QStringLiteral("diagnostics"))
                            .toArray()
                            .isEmpty()
                        ? QJsonObject()
                        : QJsonObject{{QStringLiteral("items"),
                                       next.value(QStringLiteral("params"))
                                           .toObject()
                                           .value(QStringLiteral("diagnostics"))}}),
             0);
    QVERIFY(pushed.client.next(QStringLiteral("textDocument/publishDiagnostics"), 300).isEmpty());
}

void TestLspFeatures::diagnosticsAreBounded()
{
    // 1500 lines with one error each: the first 1000 are listed, and one closing entry stands for
    // the other 500.
    QString text;
    for (int i = 0; i < 1500; ++i)
        text += QStringLiteral("4<-t1:3@play\n");
    Session session(text, true);
    const QJsonArray items = session.pull().value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), lsp::MaxDiagnostics + 1);
    const QJsonObject last = items.last().toObject();
    QCOMPARE(last.value(QStringLiteral("message")).toString(),
             QStringLiteral(
                 "500 more problems not shown here: kvc check --all --warnings lists every one"));
    QCOMPARE(last.value(QStringLiteral("range"))
                 .toObject()
                 .value(QStringLiteral("start"))
                 .toObject()
                 .value(QStringLiteral("line"))
                 .toInt(),
             1000);
    QCOMPARE(items.at(999)
                 .toObject()
                 .value(QStringLiteral("range"))
                 .toObject()
                 .value(QStringLiteral("start"))
                 .toObject()
                 .value(QStringLiteral("line"))
                 .toInt(),
             999);
}

void TestLspFeatures::hoverAnsweredWhileChecking()
{
    // A text that takes the checker a good while: the hover asked right
    // after it was opened is answered before its diagnostics come.
    QString text = QStringLiteral("4<-t1:3@Play\n");
    // Both IDs stay between 2 and 201, inside the allowed 2 to 254, so the length of the text
    // makes the work and not its faults. For i = 30 the line is 32->t1:12, as 210 % 200 is 10.
    for (int i = 0; i < 300000; ++i)
        text += QStringLiteral("%1->t1:%2\n").arg(2 + i % 200).arg(2 + (i * 7) % 200);
    Session session(text);
    const QJsonObject hover = session.client.request(QStringLiteral("textDocument/hover"),
                                                     {{QStringLiteral("textDocument"),
                                                       QJsonObject{{QStringLiteral("uri"), Uri}}},
                                                      {QStringLiteral("position"),
                                                       position(0, 9)}});
    QVERIFY(hover.value(QStringLiteral("result")).toObject().contains(QStringLiteral("contents")));
    // Nothing was published before the hover's answer came.
    QVERIFY(session.client.next(QStringLiteral("textDocument/publishDiagnostics"), 0).isEmpty());
    QVERIFY(
        !session.client.next(QStringLiteral("textDocument/publishDiagnostics"), 60000).isEmpty());
}

void TestLspFeatures::supersededVersionsAreDropped()
{
    // Keys typed while a long check runs: only the last text's diagnostics
    // are ever sent, none of a version typed past.
    QString text;
    for (int i = 0; i < 200000; ++i)
        text += QStringLiteral("%1->t1:%2\n").arg(2 + i % 200).arg(2 + (i * 7) % 200);
    Session session(text);
    // Versions 2 to 13 are sent, so the last is keys + 1.
    const int keys = 12;
    // Even steps type an X at character 4 of the first line, odd ones delete it again. After an
    // even number of keys the text is the opened one once more, yet its diagnostics must carry the
    // last version.
    for (int i = 0; i < keys; ++i) {
        const QString letter = i % 2 == 0 ? QStringLiteral("X") : QString();
        session.client.notify(QStringLiteral("textDocument/didChange"),
                              changeParams(2 + i,
                                           {rangeEdit({0, 4}, {0, i % 2 == 0 ? 4 : 5}, letter)}));
    }
    // The first push to arrive must already be the last version's, so not even the opened text's
    // own diagnostics may come before it.
    const QJsonObject published =
        session.client.next(QStringLiteral("textDocument/publishDiagnostics"), 60000);
    QCOMPARE(published.value(QStringLiteral("params"))
                 .toObject()
                 .value(QStringLiteral("version"))
                 .toInt(),
             keys + 1);
    QVERIFY(session.client.next(QStringLiteral("textDocument/publishDiagnostics"), 500).isEmpty());
}

void TestLspFeatures::documentBoundIsOnTheText()
{
    // Just under the bound: taken and checked, its one problem found.
    const QString problem = QStringLiteral("\n3->t1:300\n");
    // Filler and problem together come to MaxDocumentUnits exactly, the largest size still taken.
    // The problem stands at the very end, so finding it shows that the whole text was read; 300 is
    // above the highest device ID, 254.
    QString under(lsp::MaxDocumentUnits - problem.size(), QLatin1Char(' '));
    under += problem;
    Session session(under, true);
    // Reading 64 MiB takes seconds, more on a busy machine.
    const QJsonArray items =
        session.pull(QString(), 120000).value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 1);
    // Lets go of this copy before another text of the same size is built.
    under.clear();
    // One unit over: refused, and the user told.
    QString over(lsp::MaxDocumentUnits + 1, QLatin1Char(' '));
    session.client.notify(QStringLiteral("textDocument/didOpen"),
                          openParams(over, QStringLiteral("file:///tmp/over.kvc")));
    over.clear();
    const QJsonObject shown = session.client.next(QStringLiteral("window/showMessage"), 60000);
    // Type 1 is the protocol's Error message.
    QCOMPARE(shown.value(QStringLiteral("params")).toObject().value(QStringLiteral("type")).toInt(),
             1);
    QCOMPARE(shown.value(QStringLiteral("params"))
                 .toObject()
                 .value(QStringLiteral("message"))
                 .toString(),
             QStringLiteral(
                 "kvc: file:///tmp/over.kvc is not checked: its text is larger than 64 MiB"));
    QVERIFY(!session.client.next(QStringLiteral("window/logMessage"), 1000).isEmpty());

    // The refused document is not kept as an open one: a request on it gets -32602, JSON-RPC's
    // invalid params, while the same session goes on answering.
    QCOMPARE(session.client
                 .request(QStringLiteral("textDocument/hover"),
                          {{QStringLiteral("textDocument"),
                            QJsonObject{
                                {QStringLiteral("uri"), QStringLiteral("file:///tmp/over.kvc")}}},
                           {QStringLiteral("position"), position(0, 0)}})
                 .value(QStringLiteral("error"))
                 .toObject()
                 .value(QStringLiteral("code"))
                 .toInt(),
             -32602);
}

void TestLspFeatures::messageBoundAboveEveryDocument()
{
    // The largest document may come with every character escaped: its
    // message is still taken. One byte more is refused as it streams past,
    // and the message after it is read whole.
    QVERIFY(lsp::MaxBodyBytes >= 6ll * lsp::MaxDocumentUnits + 1000);
    lsp::FrameReader reader;
    const QByteArray header = "Content-Length: " + QByteArray::number(lsp::MaxBodyBytes + 1)
                              + "\r\n\r\n";
    reader.feed(header.constData(), header.size());
    // One block of 1 MiB is fed again and again, so the test does not need the whole oversized
    // body in memory.
    const QByteArray blanks(1 << 20, ' ');
    // The last round feeds just the bytes that remain. One too many would be read as the start of
    // the next header, and one too few would take a byte of that header into the body.
    for (qint64 left = lsp::MaxBodyBytes + 1; left > 0; left -= blanks.size())
        reader.feed(blanks.constData(), std::min<qint64>(left, blanks.size()));
    const QByteArray next = "Content-Length: 2\r\n\r\n{}";
    reader.feed(next.constData(), next.size());
    // Frames come out in the order they were fed: the oversized one leaves a frame that says so,
    // and the small one behind it must be whole.
    QCOMPARE(reader.takeFrame().kind, lsp::Frame::TooLarge);
    const lsp::Frame after = reader.takeFrame();
    QCOMPARE(after.kind, lsp::Frame::Body);
    QCOMPARE(after.body, QByteArray("{}"));
}

void TestLspFeatures::formattingKeepsWhatVerifyBuilds()
{
    // Generated documents, faulty lines and odd blanks among them: the
    // formatted text builds the same tables, finds the same faulty lines,
    // and formatting it again changes nothing.
    const QStringList lines{QStringLiteral("3->t1,ax:5,7-9"),
                            QStringLiteral("3->t1:  5,6  # c:d"),
                            QStringLiteral("4<-t1:3@Play[10,20]"),
                            QStringLiteral("4<-t1:3@Play#x[1,2]"),
                            QStringLiteral("4<-t1:3@Play   #   fade  "),
                            QStringLiteral("  # note  "),
                            QStringLiteral("#"),
                            QStringLiteral("###### banner"),
                            QStringLiteral("   "),
                            QStringLiteral(""),
                            QStringLiteral("\t"),
                            QStringLiteral("hello world"),
                            QStringLiteral("t1 "),
                            QStringLiteral("4<-t1:3@play"),
                            QStringLiteral("3->t1:5 "),
                            QStringLiteral("3->t1:5#x"),
                            QStringLiteral("7<-ax:9@Stop # <-"),
                            QStringLiteral("\u00a0\u00a0"),
                            QStringLiteral("12->gx:20-40,41,200\t"),
                            QStringLiteral("4<-t1:3@Play "),
                            QStringLiteral("\uFF13->t1:\U0001D7D3 #  wide"),
                            QStringLiteral("5->t1:5,6,7,8")};
    // LF is listed twice, so it is drawn twice as often as any other break.
    const QStringList breaks{QStringLiteral("\n"), QStringLiteral("\r\n"),   QStringLiteral("\n"),
                             QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral("\f")};
    QRandomGenerator random(4711);
    for (int document = 0; document < 200; ++document) {
        QString text;
        // 0 to 24 lines, so the empty document is tried as well.
        const int count = int(random.bounded(25));
        for (int i = 0; i < count; ++i)
            text += lines.at(int(random.bounded(lines.size())))
                    + breaks.at(int(random.bounded(breaks.size())));
        // About half the documents lose their last unit and so end without a line break; after a
        // CR LF, the CR is left as the break.
        if (random.bounded(2) == 0 && !text.isEmpty())
            text.chop(1);
        const QString result = lsp::formatted(text);
        // Both sides go through editorPlainText first, so that the verifier sees the line breaks
        // as the server's own check does.
        QCOMPARE(built(editorPlainText(result)), built(editorPlainText(text)));
        QCOMPARE(lsp::formatted(result), result);
    }
}

// Runs under a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLspFeatures)
#include "tst_lspfeatures.moc"
