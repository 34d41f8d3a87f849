#include "consolefeed.h"
#include "editor/livecheck.h"
#include "loopback.h"
#include "mainwindow.h"
#include "uploadchild.h"
#include "uploadengine.h"
#include "uploadprocess.h"
#include "verifier.h"
#include "windowharness.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Writes its lines to the console as an upload process hands them on: in
// bursts, with or without turns of the event loop between them.
class StreamingEngine : public kvc::UploadEngine
{
public:
    StreamingEngine(QStringList lines, int linesPerBurst, QString *consoleBefore,
                    const QPlainTextEdit *console)
        : lines(std::move(lines)),
          linesPerBurst(linesPerBurst),
          consoleBefore(consoleBefore),
          console(console)
    {
    }
    kvc::UploadOutcome run(const kvc::UploadJob &job, std::function<QString()>,
                           const kvc::UploadListener &listener) override
    {
        *consoleBefore = console->toPlainText();
        for (int i = 0; i < lines.size(); ++i) {
            listener.write(lines.at(i));
            listener.scroll();
            if (linesPerBurst > 0 && (i + 1) % linesPerBurst == 0)
                QTest::qWait(2 * ConsoleFeed::FrameMs);
        }
        kvc::UploadOutcome outcome;
        outcome.attempted = int(job.keylist.size());
        outcome.programmed = job.keylist;
        return outcome;
    }
    void requestStop() override {}

private:
    QStringList lines;
    int linesPerBurst;
    QString *consoleBefore;
    const QPlainTextEdit *console;
};

// The text form of a record and of a table, written here from their
// definition: "[1, 2]", and "{2: [[...], [...]], 3: [[...]]}".
template <typename Record>
QString recordText(const Record &record)
{
    QStringList values;
    for (int value : record)
        values << QString::number(value);
    return QLatin1Char('[') + values.join(QLatin1String(", ")) + QLatin1Char(']');
}

template <typename Table>
QString tableText(const Table &table)
{
    QStringList entries;
    for (const auto &[id, records] : table) {
        QStringList texts;
        for (const auto &record : records)
            texts << recordText(record);
        entries << QString::number(id) + QLatin1String(": [") + texts.join(QLatin1String(", "))
                       + QLatin1Char(']');
    }
    return QLatin1Char('{') + entries.join(QLatin1String(", ")) + QLatin1Char('}');
}

// What the console holds after Upload of `text` on `prefix`, every device
// taking its whole sequence: Verify's lines, "Uploading...", each device's
// address, its whole tables and its records, "Uploaded... OK.".
QString uploadConsole(const QString &text, const QString &prefix)
{
    const kvc::Verification v = kvc::verifyText(text);
    QString console = QStringLiteral("Parsing...\nVerified... OK.\n\nUploading...\n");
    const QString send = tableText(v.send);
    const QString receive = tableText(v.receive);
    for (int id : v.keylist) {
        console += QStringLiteral("\n%1: %2\n").arg(id).arg(prefix + QString::number(id));
        const auto sends = v.send.find(id);
        if (sends != v.send.end()) {
            console += QLatin1String("send: ") + send + QLatin1Char('\n');
            for (const auto &record : sends->second)
                console += QLatin1String("send: ") + recordText(record) + QLatin1Char('\n');
        }
        const auto receives = v.receive.find(id);
        if (receives != v.receive.end()) {
            console += QLatin1String("receive: ") + receive + QLatin1Char('\n');
            for (const auto &record : receives->second)
                console += QLatin1String("receive: ") + recordText(record) + QLatin1Char('\n');
        }
    }
    return console + QStringLiteral("\nUploaded... OK.\n");
}

} // namespace

class ConsoleFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeTextAfterLargeUpload_data();
    void wholeTextAfterLargeUpload();
    void largeUploadThroughItsProcess_data();
    void largeUploadThroughItsProcess();
    void longLinesLaidOutOnlyWhenShown();
    void writesKeepTheirOrder_data();
    void writesKeepTheirOrder();
    void smallDocumentCheckedAtOnce_data();
    void smallDocumentCheckedAtOnce();

private:
    QTemporaryDir dir;
};

void ConsoleFeedTest::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
}

void ConsoleFeedTest::wholeTextAfterLargeUpload_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("linesPerBurst"); // 0: no turn of the event loop at all
    // Whether the console is left to take the rest itself, or is read with
    // the keys at once.
    QTest::addColumn<bool>("tookTheRest");

    // More than one insertion's worth arrives between two frames, in lines
    // longer than an insertion, and in many short lines.
    QTest::newRow("one burst of long lines, selected") << 120 << 20000 << 0 << false;
    QTest::newRow("one burst of long lines, left") << 120 << 20000 << 0 << true;
    QTest::newRow("frames between bursts") << 600 << 3000 << 50 << false;
    QTest::newRow("lines longer than a piece")
        << 3 << ConsoleFeed::PieceCharacters * 3 << 2 << true;
    QTest::newRow("many short lines") << 20000 << 40 << 5000 << true;
}

void ConsoleFeedTest::wholeTextAfterLargeUpload()
{
    QFETCH(int, lineCount);
    QFETCH(int, lineLength);
    QFETCH(int, linesPerBurst);
    QFETCH(bool, tookTheRest);

    QStringList lines;
    QString streamed;
    for (int i = 0; i < lineCount; ++i) {
        // Numbers and blanks, as a device's tables are written.
        QString line = QStringLiteral("%1: ").arg(i);
        while (line.size() < lineLength)
            line += QStringLiteral("%1, ").arg(i % 256);
        line.truncate(lineLength);
        line += QLatin1Char('\n');
        lines << line;
        streamed += line;
    }
    DialogScript script;
    MainWindow::Seams seams;
    QString before;
    std::unique_ptr<MainWindow> window;
    seams.uploadEngine = [&] {
        return std::make_unique<StreamingEngine>(lines, linesPerBurst, &before, window->console);
    };
    window = makeWindow(script, seams);
    window->parallel_action->setChecked(true);
    window->path = dir.filePath(QStringLiteral("stream.kvc"));
    window->network = QStringLiteral("127.0.0.");
    window->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n"));

    window->upload();

    QVERIFY(before.startsWith(QLatin1String("Parsing...")));
    const QString whole = before + streamed;
    QScrollBar *bar = window->console->verticalScrollBar();
    if (tookTheRest) {
        // What the upload left goes in at the next frames, to the last line.
        QTRY_COMPARE(window->console->toPlainText().size(), whole.size());
    } else {
        // The user reaches for the console (a press of the mouse, as
        // before its menu's Select All and Copy): the whole text is there.
        QTest::mousePress(window->console->viewport(), Qt::RightButton);
        window->console->selectAll();
        window->console->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
    }
    QCOMPARE(window->console->toPlainText(), whole);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void ConsoleFeedTest::largeUploadThroughItsProcess_data()
{
    QTest::addColumn<bool>("tookTheRest");
    QTest::newRow("copied at once") << false;
    QTest::newRow("left to the frames") << true;
}

void ConsoleFeedTest::largeUploadThroughItsProcess()
{
    // 120 devices in parallel through the window's own upload process, to
    // receivers on 127.0.87.N: whole tables of about ten thousand characters,
    // each written once per device, more text than goes in at once.
    QFETCH(bool, tookTheRest);
    const QString prefix = QStringLiteral("127.0.87.");
    constexpr int First = 2;
    constexpr int Count = 120;
    QString text;
    for (int id = First; id < First + Count; ++id) {
        const int other = id == First ? id + 1 : id - 1;
        for (int r = 0; r < 4; ++r) {
            text += QStringLiteral("%1->t%2:%3\n").arg(id).arg(r + 1).arg(other);
            text += QStringLiteral("%1<-t%2:%3@Play[%4,%5]\n")
                        .arg(id)
                        .arg(r + 1)
                        .arg(other)
                        .arg(r)
                        .arg(id % 128);
        }
    }
    const QString expected = uploadConsole(text, prefix);
    QVERIFY(expected.size() > ConsoleFeed::RestAtOnceCharacters);
    Devices devices(prefix);
    for (int id = First; id < First + Count; ++id)
        QVERIFY(devices.listen({id}));

    DialogScript script;
    MainWindow::Seams seams;
    seams.uploadEngine = [] {
        return std::make_unique<kvc::UploadProcess>(QStringLiteral(KORVANE_PATH),
                                                    QStringList{QString::fromLatin1(
                                                        kvc::UploadChildArgument)});
    };
    auto window = makeWindow(script, seams);
    window->show();
    window->parallel_action->setChecked(true);
    window->path = dir.filePath(QStringLiteral("large.kvc"));
    window->network = prefix;
    window->editor->setPlainText(text);

    window->upload();

    QCOMPARE(devices.received(First + Count - 1).size(), 3 + 8);
    if (tookTheRest) {
        QTRY_VERIFY_WITH_TIMEOUT(!window->consolefeed->hasPending(), 20000);
    } else {
        QTest::mousePress(window->console->viewport(), Qt::RightButton);
        window->console->selectAll();
        window->console->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }
    QCOMPARE(window->console->toPlainText(), expected);
    QScrollBar *bar = window->console->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void ConsoleFeedTest::longLinesLaidOutOnlyWhenShown()
{
    // Device blocks as an upload writes them, a table line of 20,000
    // characters and twelve short lines each, streamed in bursts: the
    // console takes them all, and lays out no long line it does not show.
    QPlainTextEdit console;
    console.resize(600, 160);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    auto *feed = new ConsoleFeed(&console);
    const QString table = QStringLiteral("send: {")
                          + QStringLiteral("2: [[0, 1, 3, 3, 0, 0, 0, 0]], ").repeated(650)
                          + QStringLiteral("}\n");
    QString whole;
    for (int device = 0; device < 60; ++device) {
        QString shortLines = QStringLiteral("\n%1: 127.0.0.%1\n").arg(device + 2);
        feed->gather(shortLines);
        feed->gather(table);
        whole += shortLines + table;
        for (int r = 0; r < 12; ++r) {
            const QString line = QStringLiteral("send: [0, %1, 3, 3, 0, 0, 0, 0]\n").arg(r);
            feed->gather(line);
            whole += line;
        }
        feed->gatherScroll();
        if (device % 20 == 19)
            QTest::qWait(ConsoleFeed::FrameMs);
    }
    feed->finishGathering();
    QTRY_VERIFY(!feed->hasPending());
    QTest::qWait(3 * ConsoleFeed::FrameMs);
    QCOMPARE(console.toPlainText(), whole);
    QCOMPARE(console.verticalScrollBar()->value(), console.verticalScrollBar()->maximum());
    int longLines = 0;
    int laidOut = 0;
    for (QTextBlock block = console.document()->begin(); block.isValid(); block = block.next()) {
        if (block.length() < ConsoleFeed::ShortLineCharacters)
            continue;
        ++longLines;
        laidOut += block.layout() && block.layout()->lineCount() > 0 ? 1 : 0;
    }
    QCOMPARE(longLines, 60);
    QCOMPARE(laidOut, 0);
}

void ConsoleFeedTest::writesKeepTheirOrder_data()
{
    QTest::addColumn<bool>("gathering");
    QTest::newRow("gathering") << true;
    QTest::newRow("written at once") << false;
}

void ConsoleFeedTest::writesKeepTheirOrder()
{
    QFETCH(bool, gathering);
    QPlainTextEdit console;
    console.resize(400, 200);
    console.show();
    auto *feed = new ConsoleFeed(&console);
    const auto write = [&](const QString &text) {
        if (gathering)
            feed->gather(text);
        else
            feed->write(text);
    };
    const auto scroll = [&] {
        if (gathering)
            feed->gatherScroll();
        else
            feed->scroll();
    };
    write(QStringLiteral("one\n"));
    scroll();
    const QString longLine = QStringLiteral("12, ").repeated(ConsoleFeed::PieceCharacters / 2);
    write(longLine + QLatin1Char('\n'));
    write(QStringLiteral("three\n"));
    scroll();
    // Gathered text goes in at the next frames, never before.
    QCOMPARE(console.toPlainText().isEmpty(), gathering);
    const QString whole = QStringLiteral("one\n") + longLine + QStringLiteral("\nthree\n");
    QTRY_COMPARE(console.toPlainText(), whole);
    QTRY_COMPARE(console.verticalScrollBar()->value(), console.verticalScrollBar()->maximum());
    // Text the user selected is replaced, as an insertion at the cursor does.
    QTextCursor cursor = console.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    console.setTextCursor(cursor);
    write(QStringLiteral("ONE"));
    feed->flush();
    QCOMPARE(console.toPlainText(), QStringLiteral("ONE") + whole.mid(3));
    // Another command's write comes after what was gathered, at once.
    console.moveCursor(QTextCursor::End);
    feed->gather(QStringLiteral("four\n"));
    feed->write(QStringLiteral("five\n"));
    QCOMPARE(console.toPlainText(),
             QStringLiteral("ONE") + whole.mid(3) + QStringLiteral("four\nfive\n"));
}

void ConsoleFeedTest::smallDocumentCheckedAtOnce_data()
{
    QTest::addColumn<int>("validLines");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("small") << 100 << true;
    QTest::newRow("too large to wait for") << LiveCheck::AtOnceCharacters / 8 + 10 << false;
}

void ConsoleFeedTest::smallDocumentCheckedAtOnce()
{
    QFETCH(int, validLines);
    QFETCH(bool, atOnce);
    QTimer *debounce = nullptr;
    MainWindow::Seams seams;
    seams.liveCheckTimer = testFiredTimer(debounce);
    DialogScript script;
    auto window = makeWindow(script, seams);
    QString text;
    for (int i = 0; i < validLines; ++i)
        text += QStringLiteral("3->t1:5\n");
    text += QStringLiteral("4<-t1:3@Paly\n");
    window->editor->setPlainText(text);
    QVERIFY(debounce->isActive());
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);

    window->livecheck->checkAtOnce();

    const auto firstError = [&checked] {
        return checked.at(0).at(0).value<LiveCheck::Outcome>().line;
    };
    if (atOnce) {
        // Marked before the call returns, and no second check follows.
        QCOMPARE(checked.count(), 1);
        QCOMPARE(firstError(), validLines + 1);
        QVERIFY(!debounce->isActive());
    } else {
        QCOMPARE(checked.count(), 0);
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(firstError(), validLines + 1);
    }
}

QTEST_MAIN(ConsoleFeedTest)
#include "tst_console_feed.moc"
