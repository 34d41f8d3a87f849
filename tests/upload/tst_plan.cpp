/*
 * Checks how a configuration text becomes the ordered list of upload steps, without opening a
 * client or sending anything. The text goes through verifyText, and its records then go to
 * uploadPlan for a whole upload or to devicePlan for a single ID; the steps that come back are
 * compared as text or filtered by kind. The expected lists are exact, so a change of order, pause
 * or wording in the planner shows up here. Two smaller tables cover the network prefix and the
 * address built from it, which decide whether a device can be sent to at all.
 */
#include "address.h"
#include "plan.h"
#include "steptext.h"
#include "verifier.h"

#include <QtTest>

namespace {

// In the first line t1 and ax share one record: 1 for t1 plus 128 for ax gives the 129 in [0, 129,
// 3, 5, 9, 9, 0, 0]. The targets 3-5 and 9 follow as from-to pairs, and 0, 0 fills the unused
// third pair. Device 4 stands before device 3 here, so the expected order 2, 3, 4 cannot come from
// the line order.
const QString threeDevices = QStringLiteral("2->t1,ax:3-5,9\n"
                                            "4->gz:3\n"
                                            "3<-t1:2@Play[0,127]\n"
                                            "3<-ax:2@Vol\n");

// Used for texts that are meant to verify. A text with an error ends the run here, so the tests
// never compare a plan made from half-read records.
kvc::Verification verified(const QString &text)
{
    kvc::Verification verification = kvc::verifyText(text);
    // QVERIFY and QFAIL expand to a plain return, which a function with a return value cannot use,
    // hence qFatal, which aborts the whole test program.
    if (verification.error)
        qFatal("configuration does not verify: %s", qPrintable(verification.console.join('|')));
    return verification;
}

// Runs the same two stages as a real upload, verification and then planning, for tests that only
// care about the steps.
std::vector<kvc::UploadStep> planFor(const QString &text, const QString &prefix)
{
    const kvc::Verification v = verified(text);
    return kvc::uploadPlan(v.send, v.receive, v.keylist, prefix);
}

// Each device's messages, in sending order, keyed by the address they go to.
QMap<QString, QStringList> messagesByAddress(const std::vector<kvc::UploadStep> &steps)
{
    // QMap sorts its keys as text, so the keys tell which addresses were used but not in which
    // order the devices were served. The lists inside do keep the sending order.
    QMap<QString, QStringList> messages;
    QString address;
    // A Send step is matched to its address by position alone: it belongs to the last OpenClient
    // before it. A Send ahead of the first OpenClient would be filed under an empty address.
    for (const kvc::UploadStep &step : steps) {
        if (step.kind == kvc::UploadStep::Kind::OpenClient)
            address = step.text;
        else if (step.kind == kvc::UploadStep::Kind::Send)
            messages[address] << kvc::messageText(step.message);
    }
    return messages;
}

// Sums the waits the plan asks for, without waiting. Steps of other kinds count as no time.
double pausedSeconds(const std::vector<kvc::UploadStep> &steps)
{
    double seconds = 0;
    for (const kvc::UploadStep &step : steps) {
        if (step.kind == kvc::UploadStep::Kind::Pause)
            seconds += step.seconds;
    }
    return seconds;
}

} // namespace

// Qt Test runs a slot whose name ends in _data first and then calls the slot without that ending
// once per row, so the two names of a pair must be changed together.
class TestPlan : public QObject
{
    Q_OBJECT

private slots:
    void threeDevices();
    void device_data();
    void device();
    void devicesInNumericOrder();
    void nothingToUpload();
    void unusablePrefixSendsNothing();
    void networkPrefix_data();
    void networkPrefix();
    void checkedAddress_data();
    void checkedAddress();
};

void TestPlan::threeDevices()
{
    // The leading :: is needed: inside this method the plain name would find the method
    // threeDevices, not the text constant.
    const kvc::Verification v = verified(::threeDevices);
    const std::vector<kvc::UploadStep> steps = kvc::uploadPlan(v.send, v.receive, v.keylist,
                                                               QStringLiteral("192.168.1."));

    // Joins the verifier's lines and the planner's output into what the user reads as one text,
    // then splits it so that a mismatch is reported by line.
    const QStringList console =
        (v.console.join('\n') + QLatin1Char('\n') + consoleText(steps)).split('\n');
    // The first send line of a device prints the whole send map, so devices 2 and 4 show the same
    // one; the line after it holds only the device's own record. Device 3 has no send records and
    // gets receive lines only.
    const QStringList expected{
        "Parsing...",
        "Verified... OK.",
        "",
        "Uploading...",
        "",
        "2: 192.168.1.2",
        "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
        "send: [0, 129, 3, 5, 9, 9, 0, 0]",
        "",
        "3: 192.168.1.3",
        "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}",
        "receive: [0, 2, 0, 0, 127]",
        "receive: [7, 2, 5, 255, 255]",
        "",
        "4: 192.168.1.4",
        "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}",
        "send: [16, 0, 3, 3, 0, 0, 0, 0]",
        "",
        "Uploaded... OK.",
        "", // the text ends with a line break
    };
    QCOMPARE(console, expected);

    const QMap<QString, QStringList> messages = messagesByAddress(steps);
    QCOMPARE(messages.keys(), (QStringList{"192.168.1.2", "192.168.1.3", "192.168.1.4"}));
    // The records of a device always stand between /initprog and /commit, with /endprog last.
    QCOMPARE(messages["192.168.1.2"],
             (QStringList{"/initprog 0", "/send 0 129 3 5 9 9 0 0", "/commit 0", "/endprog 0"}));
    QCOMPARE(messages["192.168.1.3"],
             (QStringList{"/initprog 0", "/receive 0 2 0 0 127", "/receive 7 2 5 255 255",
                          "/commit 0", "/endprog 0"}));
    QCOMPARE(messages["192.168.1.4"],
             (QStringList{"/initprog 0", "/send 16 0 3 3 0 0 0 0", "/commit 0", "/endprog 0"}));
    // Each message is followed by a pause of 0.25 s. Devices 2 and 4 get four messages and device
    // 3 gets five, so 13 * 0.25 = 3.25.
    QCOMPARE(pausedSeconds(steps), 3.25);
}

void TestPlan::device_data()
{
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("steps");

    // The \\n in the expected texts is a backslash and an n, the way stepTexts shows a line break.
    // Each record is written to the console before it is sent. After /commit and /endprog there is
    // a pause but no scroll or events step.
    QTest::newRow("send records only")
        << "2->t1:3\n2->ax:4-6" << 2
        << QStringList{"write \\n2: 10.0.0.2\\n",
                       "open 10.0.0.2",
                       "send /initprog 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write send: {2: [[0, 1, 3, 3, 0, 0, 0, 0], [0, 128, 4, 6, 0, 0, 0, 0]]}\\n",
                       "write send: [0, 1, 3, 3, 0, 0, 0, 0]\\n",
                       "send /send 0 1 3 3 0 0 0 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write send: [0, 128, 4, 6, 0, 0, 0, 0]\\n",
                       "send /send 0 128 4 6 0 0 0 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "send /commit 0",
                       "pause 0.25",
                       "send /endprog 0",
                       "pause 0.25"};
    // The configuration does hold a send record, but it belongs to device 4. Device 3 must
    // therefore show no send line, not even the map. A receive line without a range in brackets
    // ends in 255, 255.
    QTest::newRow("receive records only, no send line")
        << "3<-t1:2@Play\n4->t1:3" << 3
        << QStringList{"write \\n3: 10.0.0.3\\n",
                       "open 10.0.0.3",
                       "send /initprog 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write receive: {3: [[0, 2, 0, 255, 255]]}\\n",
                       "write receive: [0, 2, 0, 255, 255]\\n",
                       "send /receive 0 2 0 255 255",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "send /commit 0",
                       "pause 0.25",
                       "send /endprog 0",
                       "pause 0.25"};
    // The text starts with a receive line and mixes in device 6. The plan for 5 still has both
    // sends first, in their own order, and leaves out device 6's record, which appears only in the
    // printed map.
    QTest::newRow("sends before receives, whatever the line order")
        << "5<-ax:6@Stop\n5->t1:6\n6<-t2:5@Pause\n5->t2:7" << 5
        << QStringList{"write \\n5: 10.0.0.5\\n",
                       "open 10.0.0.5",
                       "send /initprog 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write send: {5: [[0, 1, 6, 6, 0, 0, 0, 0], [0, 2, 7, 7, 0, 0, 0, 0]]}\\n",
                       "write send: [0, 1, 6, 6, 0, 0, 0, 0]\\n",
                       "send /send 0 1 6 6 0 0 0 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write send: [0, 2, 7, 7, 0, 0, 0, 0]\\n",
                       "send /send 0 2 7 7 0 0 0 0",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "write receive: {5: [[7, 6, 2, 255, 255]], 6: [[1, 5, 1, 255, 255]]}\\n",
                       "write receive: [7, 6, 2, 255, 255]\\n",
                       "send /receive 7 6 2 255 255",
                       "scroll",
                       "pause 0.25",
                       "events",
                       "send /commit 0",
                       "pause 0.25",
                       "send /endprog 0",
                       "pause 0.25"};
    // 007 is read as the number 7, so the map key and the address both say 7 and the lookup by ID
    // finds the record.
    QTest::newRow("leading zeros") << "007->t1:3" << 7
                                   << QStringList{"write \\n7: 10.0.0.7\\n",
                                                  "open 10.0.0.7",
                                                  "send /initprog 0",
                                                  "scroll",
                                                  "pause 0.25",
                                                  "events",
                                                  "write send: {7: [[0, 1, 3, 3, 0, 0, 0, 0]]}\\n",
                                                  "write send: [0, 1, 3, 3, 0, 0, 0, 0]\\n",
                                                  "send /send 0 1 3 3 0 0 0 0",
                                                  "scroll",
                                                  "pause 0.25",
                                                  "events",
                                                  "send /commit 0",
                                                  "pause 0.25",
                                                  "send /endprog 0",
                                                  "pause 0.25"};
    // 1 and 255 lie just outside the range 2-254, 0 and 999 further out. Such IDs still verify; it
    // is the plan that skips them, with a console line and without open, send or pause.
    for (const char *id : {"0", "1", "255", "999"}) {
        QTest::addRow("device %s is skipped", id)
            << QStringLiteral("%1->t1:3").arg(id) << QByteArray(id).toInt()
            << QStringList{QStringLiteral("write \\n%1: skipped, device IDs are 2-254\\n").arg(id),
                           "scroll"};
    }
}

void TestPlan::device()
{
    QFETCH(QString, configuration);
    QFETCH(int, id);
    QFETCH(QStringList, steps);
    const kvc::Verification v = verified(configuration);
    const kvc::DevicePlan plan = kvc::devicePlan(id, QStringLiteral("10.0.0."), v.send, v.receive);
    QCOMPARE(stepTexts(plan.steps), steps);
    // The expected disposition and address are derived from the expected steps: a row that sends
    // /initprog is a programmed device, any other row is a skipped one with an empty address.
    const bool sends = steps.contains("send /initprog 0");
    QCOMPARE(plan.disposition,
             sends ? kvc::DevicePlan::Disposition::Program : kvc::DevicePlan::Disposition::Skipped);
    QCOMPARE(plan.address, sends ? QStringLiteral("10.0.0.%1").arg(id) : QString());
}

void TestPlan::devicesInNumericOrder()
{
    // Sorted as text these IDs would come out as 10, 100, 9; the expected order is 9, 10, 100.
    const std::vector<kvc::UploadStep> steps =
        planFor(QStringLiteral("100->t1:3\n9->t1:3\n10->t1:3"), QStringLiteral("192.168.1."));
    QStringList opened;
    for (const kvc::UploadStep &step : steps) {
        if (step.kind == kvc::UploadStep::Kind::OpenClient)
            opened << step.text;
    }
    QCOMPARE(opened, (QStringList{"192.168.1.9", "192.168.1.10", "192.168.1.100"}));
}

void TestPlan::nothingToUpload()
{
    // Comments and blank lines are a valid configuration. The upload then consists of its first
    // and last lines and ends as a success, with no device in between.
    const std::vector<kvc::UploadStep> steps = planFor(QStringLiteral("# only a comment\n\n   \n"),
                                                       QStringLiteral("192.168.1."));
    QCOMPARE(stepTexts(steps), (QStringList{"write \\nUploading...\\n", "scroll", "events",
                                            "write \\nUploaded... OK.\\n", "scroll"}));
}

void TestPlan::unusablePrefixSendsNothing()
{
    // The prefix lacks its final dot; simply appending the ID would give 192.168.12. The plan must
    // open no client, name the device and the prefix, and count the device as failed in the
    // closing line.
    const std::vector<kvc::UploadStep> steps = planFor(QStringLiteral("2->t1:3"),
                                                       QStringLiteral("192.168.1"));
    QCOMPARE(stepTexts(steps),
             (QStringList{"write \\nUploading...\\n", "scroll", "events",
                          "write \\n2: no address, the network prefix \"192.168.1\" is not "
                          "three numbers and a dot\\n",
                          "scroll", "write \\nUploaded with errors: 1 of 1 devices failed.\\n",
                          "scroll"}));
}

void TestPlan::networkPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("valid");

    QTest::newRow("home network") << "192.168.1." << true;
    QTest::newRow("loopback") << "127.0.0." << true;
    QTest::newRow("zeros and the top value") << "0.255.0." << true;
    QTest::newRow("no final dot") << "192.168.1" << false;
    QTest::newRow("four numbers") << "192.168.1.0." << false;
    QTest::newRow("a full address") << "192.168.1.7" << false;
    QTest::newRow("number above 255") << "192.256.1." << false;
    // Some address parsers read a number with a leading zero as octal, so 01 is refused even where
    // its value would be the same.
    QTest::newRow("leading zero") << "192.168.01." << false;
    QTest::newRow("empty number") << "192..1." << false;
    QTest::newRow("host name") << "example.org." << false;
    QTest::newRow("blank in front") << " 192.168.1." << false;
    // These are digits by Unicode's rules, so a check with QChar::isDigit would let them through;
    // only 0 to 9 may count.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٩٢.168.1.") << false;
    QTest::newRow("empty") << "" << false;
}

void TestPlan::networkPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, valid);
    QCOMPARE(kvc::isNetworkPrefix(prefix), valid);
}

void TestPlan::checkedAddress_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("address");

    // Both the prefix and the ID must pass. If either fails the result is an empty string, which
    // callers can test for, and never a partial address.
    QTest::newRow("lowest device") << "192.168.1." << 2 << "192.168.1.2";
    QTest::newRow("highest device") << "192.168.1." << 254 << "192.168.1.254";
    QTest::newRow("ID 0") << "192.168.1." << 0 << "";
    QTest::newRow("ID 1") << "192.168.1." << 1 << "";
    QTest::newRow("broadcast ID 255") << "192.168.1." << 255 << "";
    QTest::newRow("ID beyond an octet") << "192.168.1." << 999 << "";
    QTest::newRow("bad prefix") << "192.168.1" << 7 << "";
    QTest::newRow("no prefix") << "" << 7 << "";
}

void TestPlan::checkedAddress()
{
    QFETCH(QString, prefix);
    QFETCH(int, id);
    QFETCH(QString, address);
    QCOMPARE(kvc::checkedDeviceAddress(prefix, id), address);
}

// No application object is needed, since the tests only build and compare values. The moc file has
// to be included because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestPlan)
#include "tst_plan.moc"
