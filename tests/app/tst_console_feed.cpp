#include "consolefeed.h"
#include "editor/livecheck.h"
#include "mainwindow.h"
#include "uploadengine.h"
#include "windowharness.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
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

} // namespace

class ConsoleFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeTextAfterLargeUpload_data();
    void wholeTextAfterLargeUpload();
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
    seams.liveCheckTimer = [&debounce](QObject *parent) {
        debounce = new QTimer(parent);
        debounce->setInterval(3600 * 1000); // fired by the test only
        return debounce;
    };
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
