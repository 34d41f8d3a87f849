// Verify as the window runs it: save first, then the verifier's lines in
// the console, and no second Verify inside a running one.

#include "windowharness.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using Verified = std::tuple<bool, kvc::SendTable, kvc::ReceiveTable, kvc::DeviceList>;

// Each test builds its own window and calls verify() on it. The script is declared before the
// window because the window's dialog callbacks hold a reference to it, so the window has to be
// destroyed first.
class VerifyTest : public QObject
{
    Q_OBJECT

private slots:
    void consoleLines_data();
    void consoleLines();
    void returnsTheTables();
    void savesATitledDocumentFirst();
    void untitledDocumentAsksForAName_data();
    void untitledDocumentAsksForAName();
    void goesOnAfterAFailedSave();
    void refusesASecondVerifyWhileOneRuns();
};

void VerifyTest::consoleLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("console");

    QTest::newRow("valid") << "2->t1:3\n3<-t1:2@Play\n" << false << "Parsing...\nVerified... OK.\n";
    QTest::newRow("comments only") << "# nothing yet\n" << false << "Parsing...\nVerified... OK.\n";
    QTest::newRow("empty") << "" << true << "Parsing...\nError: empty file.\n";
    QTest::newRow("bad send line")
        << "# first\n3->t1\n"
        << true << "Parsing...\nError: Send ID must be a number. In line 2 \"3->t1\"\n";
    QTest::newRow("too many ranges")
        << "007->t1:5,6,7,8" << true << "Parsing...\nError: maximum 3 ID ranges for 7-> .\n";
}

void VerifyTest::consoleLines()
{
    QFETCH(QString, text);
    QFETCH(bool, error);
    QFETCH(QString, console);

    QTemporaryDir dir;
    DialogScript script;
    auto window = windowWithNamedDocument(dir.path(), script);
    QVERIFY(window);
    window->editor->setPlainText(text);

    const Verified result = window->verify();

    // The first element of the tuple is true on failure, not on success.
    QCOMPARE(std::get<0>(result), error);
    QCOMPARE(window->console->toPlainText(), console);
    QScrollBar *bar = window->console->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

// The input lines come unordered and mix senders with receivers. Both lines of sender 3 end in one
// entry, in the order written, and the device list merges the IDs left of the arrows in numeric
// order, so 10 comes after 4. The script has no answer, so the save dialog is cancelled and the
// check still runs.
void VerifyTest::returnsTheTables()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->editor->setPlainText(
        QStringLiteral("4<-t1:3@Play\n3->t1:4\n3->t2:5\n2<-ax:9@Stop\n10->t1:3\n"));

    const auto [error, send, receive, keylist] = window->verify();

    QVERIFY(!error);
    const kvc::SendTable expectedSend{
        {3, {{0, 1, 4, 4, 0, 0, 0, 0}, {0, 2, 5, 5, 0, 0, 0, 0}}},
        {10, {{0, 1, 3, 3, 0, 0, 0, 0}}},
    };
    // 2<-ax:9@Stop becomes 7, 9, 2: ax is entry 7 of the sensors counted from 0, 9 is the ID, and
    // Stop is entry 2 of the actions. Both actions are written without brackets and end in 255,
    // 255.
    const kvc::ReceiveTable expectedReceive{
        {2, {{7, 9, 2, 255, 255}}},
        {4, {{0, 3, 0, 255, 255}}},
    };
    QVERIFY(send == expectedSend);
    QVERIFY(receive == expectedReceive);
    QVERIFY(keylist == (kvc::DeviceList{2, 3, 4, 10}));
}

void VerifyTest::savesATitledDocumentFirst()
{
    QTemporaryDir dir;
    DialogScript script;
    const QString doc = dir.filePath(QStringLiteral("show.kvc"));
    script.saveAnswers << doc;
    auto window = makeWindow(script);
    // This uses up the one scripted answer and names the document. If saveAsked is still 1 after
    // verify(), the save went to that name without a second dialog.
    window->file_saveas();
    // Also a text with an error is saved before it is checked.
    window->editor->setPlainText(QStringLiteral("3->t1:1\n"));

    window->verify();

    QCOMPARE(script.saveAsked, 1);
    QCOMPARE(fileBytes(doc), QByteArray("3->t1:1\n"));
    QCOMPARE(window->console->toPlainText(),
             QStringLiteral(
                 "Parsing...\nError: IP must be between 2-254. In line 1 \"3->t1:1\"\n"));
}

void VerifyTest::untitledDocumentAsksForAName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("title");

    QTest::newRow("cancelled") << QString() << "Untitled | Korvane Configurator";
    QTest::newRow("named") << "demo"
                           << "demo.kvc | Korvane Configurator";
}

void VerifyTest::untitledDocumentAsksForAName()
{
    QFETCH(QString, answer);
    QFETCH(QString, title);

    QTemporaryDir dir;
    DialogScript script;
    // An empty answer must stay empty to cancel the dialog; joined to the folder it would become a
    // path.
    script.saveAnswers << (answer.isEmpty() ? answer : dir.filePath(answer));
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5"));

    const Verified result = window->verify();

    QCOMPARE(script.saveAsked, 1);
    QVERIFY(!std::get<0>(result));
    // Save as's own console line is cleared by Verify.
    QCOMPARE(window->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n"));
    QCOMPARE(window->windowTitle(), title);
    if (!answer.isEmpty())
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("demo.kvc"))), QByteArray("3->t1:5"));
}

void VerifyTest::goesOnAfterAFailedSave()
{
    QTemporaryDir dir;
    DialogScript script;
    // The folder "gone" is never created, so the file cannot be opened for writing. The failure
    // shows in a critical box, not in the console, and the title stays Untitled.
    const QString target = dir.filePath(QStringLiteral("gone/show"));
    script.saveAnswers << target;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5"));

    const Verified result = window->verify();

    QVERIFY(!std::get<0>(result));
    QCOMPARE(criticalTexts(*window),
             QStringList{"[Errno 2] No such file or directory: '" + target + ".kvc'"});
    QCOMPARE(window->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
}

void VerifyTest::refusesASecondVerifyWhileOneRuns()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5"));

    // Queued now, so it comes up while the first Verify lets events through.
    bool innerRan = false;
    Verified inner;
    // If verify() let no events through, this call would still be waiting when innerRan is
    // checked, and the test would fail there.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            inner = window->verify();
            innerRan = true;
        },
        Qt::QueuedConnection);

    const Verified outer = window->verify();

    QVERIFY(innerRan);
    // The refused call reports failure, and a saveAsked of 1 shows that it returned before
    // reaching the save dialog. Its Busy line stands after the OK line, so it did not clear the
    // console either.
    QVERIFY(std::get<0>(inner));
    QVERIFY(!std::get<0>(outer));
    QCOMPARE(std::get<3>(outer), kvc::DeviceList{3});
    QCOMPARE(script.saveAsked, 1);
    QCOMPARE(window->console->toPlainText(),
             QStringLiteral("Parsing...\nVerified... OK.\n"
                            "Busy: wait until the running Verify or Upload ends.\n"));

    // Once it has ended, Verify runs again.
    QVERIFY(!std::get<0>(window->verify()));
    QCOMPARE(window->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n"));
}

QTEST_MAIN(VerifyTest)
#include "tst_verify.moc"
