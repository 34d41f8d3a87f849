/*
 * Runs the completion and explanation functions on short route lines and compares the results
 * exactly, order included. One sample text supplies the device numbers: documentDevices reads them
 * from it, and completeInLine offers them next to sensor and action names taken from the
 * vocabulary lists. The explain tests use lines and names of their own. Table-driven tests come in
 * pairs: a slot ending in _data fills the rows, and QTest runs the slot of the same stem once for
 * each row.
 */
#include "completion.h"
#include "explain.h"
#include "vocabulary.h"

#include <QtTest>

using namespace kvc;

namespace {

// Sample whose numbers decide the device lists below. The 10 of the mapping and the 100 of the
// comment must not be taken for devices; 20 is one only because the last line receives on it. Of
// the range 7-9 the two ends count and the 8 does not.
const QString Document = QStringLiteral("3->t1,ax:5,7-9 # to the ring\n"
                                        "4<-t1:3@Play[10,20]\n"
                                        "# device 100 is spare\n"
                                        "12->gx:200\n"
                                        "20<-gx:12@Stop\n");

// English names in their order, then the Spanish names not yet in the list, so a name that both
// rows share stands once, at its English place. Whole lists are compared, so the order matters as
// much as the names.
QStringList allActions()
{
    QStringList names = actsEnglish();
    for (const QString &name : actsSpanish()) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QStringList texts(const Completion &completion)
{
    QStringList names;
    for (const CompletionItem &item : completion.items)
        names << item.text;
    return names;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void documentDevicesAreNamedOnes();
    void contexts_data();
    void contexts();
    void wordIsReplaced();
    void inText();
    void explainLine_data();
    void explainLine();
    void explainName_data();
    void explainName();
};

void TestCompletion::documentDevicesAreNamedOnes()
{
    // Sorted by number, not as text, and without repeats: 3 and 12 each stand twice in the sample,
    // and 12 follows 9.
    QCOMPARE(documentDevices(Document), (std::vector<int>{3, 4, 5, 7, 9, 12, 20, 200}));
    // A line being typed counts as far as it goes.
    QCOMPARE(documentDevices(QStringLiteral("6->t1:\n8<-t2:")), (std::vector<int>{6, 8}));
    QVERIFY(documentDevices(QString()).empty());
}

void TestCompletion::contexts_data()
{
    QTest::addColumn<QString>("line"); // "|" marks the cursor
    // Passed on to completeInLine. After other text this flag decides between no offer and every
    // name; in a mapping or a comment the list stays empty even with it set.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("expected");

    const QStringList devices{"3", "4", "5", "7", "9", "12", "20", "200"};
    const QStringList everything = sens() + allActions() + devices;
    QTest::newRow("after send arrow") << "3->|" << false << sens();
    QTest::newRow("send arrow, typed") << "3->a|" << false << QStringList{"ax", "ay", "az"};
    QTest::newRow("after sensor comma") << "3->t1,|" << false << sens();
    QTest::newRow("sensor comma, typed") << "3->t1,G|" << false << QStringList{"gx", "gy", "gz"};
    QTest::newRow("after send colon") << "3->t1:|" << false << devices;
    QTest::newRow("after target comma") << "3->t1:5,|" << false << devices;
    QTest::newRow("after target dash") << "3->t1:5-|" << false << devices;
    // The digits typed so far are matched as the beginning of a number: 2 finds 20 and 200 but not
    // 12.
    QTest::newRow("target typed") << "3->t1:2|" << false << QStringList{"20", "200"};
    QTest::newRow("after receive arrow") << "4<-|" << false << sens();
    QTest::newRow("receive arrow typed") << "4<-r|" << false << QStringList{"rx", "ry", "rz"};
    QTest::newRow("after receive colon") << "4<-t1:|" << false << devices;
    QTest::newRow("after at") << "4<-t1:3@|" << false << allActions();
    // Typed letters match without regard to case, so pla finds Play and the longer names that
    // begin with it.
    QTest::newRow("at, typed") << "4<-t1:3@pla|" << false
                               << QStringList{"Play", "PlayStop", "PlayPause", "PlayTouch",
                                              "PlaySweep"};
    QTest::newRow("at, spanish") << "4<-t1:3@Repro|" << false
                                 << QStringList{"Reproducir", "ReproDetener", "ReproReanudar",
                                                "ReproTactil", "ReproBarrido"};
    QTest::newRow("both rows once")
        << "4<-t1:3@V|" << false << QStringList{"Vol", "Vol1", "Vol2", "Vol3", "VolRuido"};
    // Text to the right of the cursor does not narrow the offer, and the piece to be replaced
    // still ends at the cursor.
    QTest::newRow("before at, mid line") << "4<-t1:3@|Play" << false << allActions();
    QTest::newRow("mapping") << "4<-t1:3@Play[|" << true << QStringList{};
    QTest::newRow("line start") << "|" << false << devices;
    QTest::newRow("line start typed") << "1|" << false << QStringList{"12"};
    QTest::newRow("comment") << "# 3->|" << true << QStringList{};
    QTest::newRow("route comment") << "3->t1:5 # |" << true << QStringList{};
    QTest::newRow("after target, not asked") << "3->t1:5 |" << false << QStringList{};
    QTest::newRow("other text, not asked") << "hello |" << false << QStringList{};
    QTest::newRow("other text, asked") << "hello |" << true << everything;
    QTest::newRow("no sensor after action") << "4<-t1:3@Play |" << false << QStringList{};
    QTest::newRow("no sensor after sensor") << "3->t1 |" << false << QStringList{};
    QTest::newRow("no sensor after receive sensor") << "4<-t1 |" << false << QStringList{};
}

void TestCompletion::contexts()
{
    QFETCH(QString, line);
    QFETCH(bool, asked);
    QFETCH(QStringList, expected);
    // Taken before the bar is removed, so it is the cursor column in the cleaned line: 4 for
    // 3->a|.
    const int cursor = line.indexOf(QLatin1Char('|'));
    line.remove(cursor, 1);
    const Completion completion = completeInLine(line, cursor, documentDevices(Document), asked);
    QCOMPARE(texts(completion), expected);
    QCOMPARE(completion.to, cursor);
}

void TestCompletion::wordIsReplaced()
{
    // The at sign is at column 7, so Pla covers 8 to 10 and a cursor at 11 stands just behind it.
    // The replaced piece goes from its first column to the one after its last, and the blank and
    // the comment stay out.
    const QString line = QStringLiteral("4<-t1:3@Pla # c");
    const Completion completion = completeInLine(line, 11, {}, false);
    QCOMPARE(completion.from, 8);
    QCOMPARE(completion.to, 11);
    QVERIFY(!completion.items.empty());
    QCOMPARE(completion.items.front().kind, CompletionKind::Action);
    QCOMPARE(completion.items.front().detail, kvc::explainName(QStringLiteral("Play")));
}

void TestCompletion::inText()
{
    // Line 2, after its colon: the devices of the whole text.
    const QString text = QStringLiteral("3->t1:5\r\n4<-t1:\r\n");
    // Lines count from 1 and columns from 0: column 6 is the end of 4<-t1: on the second line,
    // with CR LF as one line end.
    const Completion completion = completeInText(text, 2, 6, false);
    QCOMPARE(texts(completion), (QStringList{"3", "4", "5"}));
    // Past the last line the cursor stands at the start of a new one.
    QCOMPARE(texts(completeInText(text, 9, 0, false)), (QStringList{"3", "4", "5"}));
}

void TestCompletion::explainLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("send") << "3->t1,ax:5,7-9"
                          << "device 3 sends t1 and ax to device 5 and to devices 7 to 9";
    QTest::newRow("send comment") << "3->t1,ax:5,7-9 # to the ring"
                                  << "device 3 sends t1 and ax to device 5 and to devices 7 to 9";
    // Sensors are told in the order of their numbers, not as typed: rz,t1,gx becomes t1, gx and
    // rz.
    QTest::newRow("three ranges")
        << "12->rz,t1,gx:20-40,41,200"
        << "device 12 sends t1, gx and rz to devices 20 to 40, to device 41 "
           "and to device 200";
    QTest::newRow("sensor twice") << "3->t1,t1:5"
                                  << "device 3 sends t1 to device 5";
    // Numbers are compared by value, so 005-5 is a range of one and is told as the single device
    // 5.
    QTest::newRow("leading zeros") << "007->t1:005-5"
                                   << "device 7 sends t1 to device 5";
    QTest::newRow("receive")
        << "4<-t1:3@Play[10,20]"
        << "device 4 performs Play with mapping values 10 and 20 when it receives "
           "t1 from device 3";
    QTest::newRow("one value")
        << "4<-t1:3@Play[20]"
        << "device 4 performs Play with mapping value 20 when it receives t1 "
           "from device 3";
    QTest::newRow("no mapping") << "4<-rz:200@VolRuido # fade"
                                << "device 4 performs VolRuido when it receives rz from device 200";
    QTest::newRow("spanish stays") << "4<-t1:3@Onda2"
                                   << "device 4 performs Onda2 when it receives t1 from device 3";
    QTest::newRow("faulty") << "4<-t1:3@play" << QString();
    QTest::newRow("comment") << "# 3->t1:5" << QString();
    QTest::newRow("ignored") << "hello world" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestCompletion::explainLine()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // Qualified because the slot of the same name hides the namespace function inside the class,
    // using directive or not.
    QCOMPARE(kvc::explainLine(line), expected);
}

void TestCompletion::explainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("t sensor") << "t3"
                              << "sensor t3, number 2, of the group t1 to t7";
    QTest::newRow("a sensor") << "ay"
                              << "sensor ay, number 8, of the group ax, ay and az";
    QTest::newRow("r sensor") << "rz"
                              << "sensor rz, number 15, of the group rx, ry and rz";
    QTest::newRow("english") << "Play"
                             << "action Play, number 0, English row; Spanish: Reproducir";
    QTest::newRow("both rows") << "EQ"
                               << "action EQ, number 4, the same in both rows";
    QTest::newRow("spanish") << "Pausar"
                             << "action Pausar, number 1, Spanish row; English: Pause";
    QTest::newRow("spanish only number")
        << "VolRuido"
        << "action VolRuido, number 20, Spanish row; the English row "
           "has no name for it";
    // The number ties the two rows together, not the digit in a name: Delay1 and Wave2 share 13,
    // Onda2 and Freq2 share 14.
    QTest::newRow("rows drift") << "Delay1"
                                << "action Delay1, number 13, Spanish row; English: Wave2";
    QTest::newRow("english after drift") << "Freq2"
                                         << "action Freq2, number 14, English row; Spanish: Onda2";
    // Case counts here, unlike in completion.
    QTest::newRow("unknown") << "play" << QString();
}

void TestCompletion::explainName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(kvc::explainName(name), expected);
}

QTEST_APPLESS_MAIN(TestCompletion)
#include "tst_completion.moc"
