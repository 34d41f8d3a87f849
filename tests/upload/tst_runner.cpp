/*
 * Runs kvc::uploadDevices without a window or a network and checks the order of everything it
 * does. A test verifies a short configuration text, hands the resulting send, receive and keylist
 * data to the upload, and passes hooks and a sender that both append to one QStringList. Because
 * hook calls and network calls land in the same list, their relative order can be compared with
 * kvc::uploadPlan or with a literal list. Refusals and stops are injected through fields of the
 * two fakes, usually at a chosen event count. Each Recorder has to be declared before the
 * FakeSender that borrows its log.
 */
#include "address.h"
#include "runner.h"
#include "steptext.h"
#include "verifier.h"

#include <QtTest>

#include <memory>

namespace {

// Records what the upload asks of the window and of the network, in one log
// in the format of steptext.h, so a run compares directly with its plan.
struct Recorder {
    // Shared with FakeSender, which holds a reference to this list, so the Recorder has to outlive
    // the sender and its clients.
    QStringList log;
    // The upload appends the device's number to this, so device 2 is opened as 127.0.0.2.
    QString prefix = QStringLiteral("127.0.0.");
    // Called at every event processing, with the count so far: lets a test
    // act as the user would in the middle of an upload.
    std::function<void(int)> onEvents;
    // Abandons the upload in the middle of a device, while askToStop lets the device in progress
    // finish first.
    bool stop = false;
    bool askToStop = false;
    int events = 0;
    std::vector<kvc::UploadProgress> progress;

    // The lambdas capture this and read the fields at call time, so a change made during a run
    // takes effect at the next call. The Recorder must stay in place for as long as the hooks are
    // used.
    kvc::UploadHooks hooks()
    {
        kvc::UploadHooks hooks;
        hooks.prefix = [this] { return prefix; };
        hooks.write = [this](const QString &text) {
            // replace() changes its string in place, hence the copy. A line break becomes a
            // backslash and an n, which keeps one log entry on one line and matches the plan's
            // texts.
            log << QStringLiteral("write ") + QString(text).replace(QLatin1Char('\n'), "\\n");
        };
        hooks.scroll = [this] { log << QStringLiteral("scroll"); };
        hooks.pause = [this](double seconds) {
            log << QStringLiteral("pause ") + QString::number(seconds);
        };
        hooks.processEvents = [this] {
            log << QStringLiteral("events");
            // The count advances only while a callback is set. The first call passes 1, so a test
            // can name an event by its position in the run.
            if (onEvents)
                onEvents(++events);
        };
        hooks.stopped = [this] { return stop; };
        hooks.stopRequested = [this] { return askToStop; };
        hooks.progress = [this](const kvc::UploadProgress &at) { progress.push_back(at); };
        return hooks;
    }
};

// A network that goes nowhere: it logs each client and message, and refuses
// the message or the client it is told to.
class FakeSender : public kvc::OscSender
{
public:
    explicit FakeSender(QStringList &log) : log(log) {}

    // Logs the opening before deciding, so a refused client leaves an "open" entry with no "close"
    // to match. Refusal means a null result with the reason filled in.
    std::unique_ptr<kvc::OscClient> client(const QString &address, int port,
                                           QString *reason) override
    {
        // qFatal ends the whole test program, since client() has no test result of its own to
        // fail.
        if (port != kvc::UploadPort)
            qFatal("unexpected port %d", port);
        log << QStringLiteral("open ") + address;
        if (address == refuseClientFor) {
            *reason = QStringLiteral("Cannot allocate memory");
            return nullptr;
        }
        return std::make_unique<Client>(*this, address);
    }

    QString refuseClientFor;
    QString refuseAddress;
    QString refuseMessage;

private:
    class Client : public kvc::OscClient
    {
    public:
        Client(FakeSender &owner, const QString &address) : owner(owner), address(address) {}
        // Writing from the destructor makes the client's lifetime visible in the log. It uses the
        // owner's log, so the FakeSender must outlive its clients.
        ~Client() override { owner.log << QStringLiteral("close ") + address; }
        bool send(const kvc::OscMessage &message, QString *reason) override
        {
            // Logged before the refusal check, so a refused message still counts among the "send "
            // entries.
            owner.log << QStringLiteral("send ") + kvc::messageText(message);
            // Address and text must both match, because a message such as /initprog 0 goes to
            // several devices and only one of them should fail.
            if (address == owner.refuseAddress
                && kvc::messageText(message) == owner.refuseMessage) {
                *reason = QStringLiteral("Network is unreachable");
                return false;
            }
            return true;
        }

    private:
        FakeSender &owner;
        QString address;
    };

    QStringList &log;
};

// Devices 2 and 4 have one record each and device 3 has two. With /initprog, /commit and /endprog
// around the records that makes 4 + 5 + 4 = 13 messages, and the counts and event numbers in the
// tests below depend on it.
const QString threeDevices = QStringLiteral("2->t1:3\n"
                                            "3<-t1:2@Play\n"
                                            "3<-t2:2@Stop\n"
                                            "4->gz:3\n");

// The plan has no entries for closing a client, so these are dropped before a log is compared with
// it. The list is taken by value and the recorder's own log keeps its entries.
QStringList withoutCloses(QStringList log)
{
    log.erase(std::remove_if(log.begin(), log.end(),
                             [](const QString &entry) { return entry.startsWith("close "); }),
              log.end());
    return log;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it supplies the rows for the slot of the same name without the suffix.
class TestRunner : public QObject
{
    Q_OBJECT

private slots:
    void runFollowsThePlan();
    void clientLivesForOneDevice();
    void prefixIsReadPerDevice();
    void refusedSendEndsThatDeviceOnly();
    void refusedClientEndsThatDeviceOnly();
    void stopSendsNothingMore();
    void stopRequestFinishesTheDeviceInProgress_data();
    void stopRequestFinishesTheDeviceInProgress();
    void progressAfterEveryMessage();
    void progressTexts_data();
    void progressTexts();
};

void TestRunner::runFollowsThePlan()
{
    // The route for 255 adds a device that is not uploaded to: it shows up below as skipped and is
    // not counted as attempted.
    const kvc::Verification v = kvc::verifyText(threeDevices + QStringLiteral("255->t1:2\n"));
    Recorder recorder;
    FakeSender sender(recorder.log);
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          recorder.hooks());

    QCOMPARE(withoutCloses(recorder.log),
             stepTexts(kvc::uploadPlan(v.send, v.receive, v.keylist, recorder.prefix)));
    QCOMPARE(outcome.attempted, 3);
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(outcome.skipped, 1);
    QVERIFY(!outcome.stopped);
}

// Filters the log down to the opening, the last message and the closing of each client. The
// expected list shows that a client closes after its device's /endprog and before the next one
// opens.
void TestRunner::clientLivesForOneDevice()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    kvc::uploadDevices(v.send, v.receive, v.keylist, sender, recorder.hooks());

    QStringList clients;
    for (const QString &entry : qAsConst(recorder.log)) {
        if (entry.startsWith("open ") || entry.startsWith("close ") || entry == "send /endprog 0")
            clients << entry;
    }
    QCOMPARE(clients, (QStringList{"open 127.0.0.2", "send /endprog 0", "close 127.0.0.2",
                                   "open 127.0.0.3", "send /endprog 0", "close 127.0.0.3",
                                   "open 127.0.0.4", "send /endprog 0", "close 127.0.0.4"}));
}

void TestRunner::prefixIsReadPerDevice()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    // The user picks another address right after "/initprog" went to device 2.
    recorder.onEvents = [&recorder](int events) {
        // Event 1 comes before the first device and event 2 follows device 2's /initprog. Device 2
        // therefore keeps the address it was opened with, and devices 3 and 4 get the new prefix.
        if (events == 2)
            recorder.prefix = QStringLiteral("127.0.1.");
    };
    kvc::uploadDevices(v.send, v.receive, v.keylist, sender, recorder.hooks());

    const QStringList opened = recorder.log.filter(QRegularExpression("^open "));
    QCOMPARE(opened, (QStringList{"open 127.0.0.2", "open 127.0.1.3", "open 127.0.1.4"}));
    // The heading written for the device must show the same new address that is opened.
    QVERIFY(recorder.log.contains("write \\n3: 127.0.1.3\\n"));
}

void TestRunner::refusedSendEndsThatDeviceOnly()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    sender.refuseAddress = QStringLiteral("127.0.0.3");
    sender.refuseMessage = QStringLiteral("/receive 0 2 0 255 255");
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          recorder.hooks());

    const int device3 = recorder.log.indexOf("open 127.0.0.3");
    const int device4 = recorder.log.indexOf("write \\n4: 127.0.0.4\\n");
    // indexOf gives -1 for a missing entry, so this check guards the slice taken below.
    QVERIFY(device3 > 0 && device4 > device3);
    // The slice runs from device 3's opening up to device 4's heading. After the refused record
    // there is no pause, no second /receive, no /commit and no /endprog, only the error, a scroll
    // and the close.
    QCOMPARE(recorder.log.mid(device3, device4 - device3),
             (QStringList{"open 127.0.0.3", "send /initprog 0", "scroll", "pause 0.25", "events",
                          "write receive: {3: [[0, 2, 0, 255, 255], [1, 2, 2, 255, 255]]}\\n",
                          "write receive: [0, 2, 0, 255, 255]\\n", "send /receive 0 2 0 255 255",
                          "write 3: sending /receive 0 2 0 255 255 to 127.0.0.3:12000 failed: "
                          "Network is unreachable\\n",
                          "scroll", "close 127.0.0.3"}));
    // Device 2 gets all 4 messages, device 3 gets /initprog and the refused /receive, and device 4
    // gets all 4.
    QCOMPARE(recorder.log.filter(QRegularExpression("^send ")).count(), 4 + 2 + 4);
    QCOMPARE(recorder.log.mid(recorder.log.size() - 2),
             (QStringList{"write \\nUploaded with errors: 1 of 3 devices failed.\\n", "scroll"}));
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.attempted, 3);
}

void TestRunner::refusedClientEndsThatDeviceOnly()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    sender.refuseClientFor = QStringLiteral("127.0.0.2");
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          recorder.hooks());

    // Three entries come before the first device, so index 3 is device 2's heading. Its error is
    // followed directly by device 3's heading, with no "close" because no client was made.
    QCOMPARE(recorder.log.mid(3, 5),
             (QStringList{"write \\n2: 127.0.0.2\\n", "open 127.0.0.2",
                          "write 2: no OSC client for 127.0.0.2:12000: Cannot allocate memory\\n",
                          "scroll", "write \\n3: 127.0.0.3\\n"}));
    // Device 3's five messages and device 4's four; device 2 was sent nothing.
    QCOMPARE(recorder.log.filter(QRegularExpression("^send ")).count(), 5 + 4);
    QCOMPARE(recorder.log.constLast(), QStringLiteral("scroll"));
    QCOMPARE(recorder.log.at(recorder.log.size() - 2),
             QStringLiteral("write \\nUploaded with errors: 1 of 3 devices failed.\\n"));
    QCOMPARE(outcome.failed, 1);
}

void TestRunner::stopSendsNothingMore()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    // The window goes away while device 3 is being programmed.
    recorder.onEvents = [&recorder](int events) {
        // Event 5 follows device 3's first /receive: event 4 belongs to its /initprog, events 2
        // and 3 to device 2.
        if (events == 5)
            recorder.stop = true;
    };
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          recorder.hooks());

    QVERIFY(outcome.stopped);
    // The client is still closed, but nothing is written after the stop.
    QCOMPARE(recorder.log.constLast(), QStringLiteral("close 127.0.0.3"));
    QCOMPARE(recorder.log.filter(QRegularExpression("^send ")),
             (QStringList{"send /initprog 0", "send /send 0 1 3 3 0 0 0 0", "send /commit 0",
                          "send /endprog 0", "send /initprog 0", "send /receive 0 2 0 255 255"}));
    // Matches both the success and the error form of the closing line, but not the opening
    // "Uploading...".
    QVERIFY(recorder.log.filter("Uploaded").isEmpty());
    // Each of the three devices ends up in one list: 2 was complete, 3 was cut off, 4 was not
    // reached.
    QCOMPARE(outcome.programmed, std::vector<int>{2});
    QCOMPARE(outcome.incomplete, std::vector<int>{3});
    QCOMPARE(outcome.notBegun, std::vector<int>{4});
}

namespace {

// Turns device numbers into text so that the table rows can be plain strings: 2 and 3 give "2,3",
// an empty list gives an empty string.
QString ids(const std::vector<int> &list)
{
    QStringList texts;
    for (int id : list)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

} // namespace

void TestRunner::stopRequestFinishesTheDeviceInProgress_data()
{
    // Event processing of threeDevices: 1 after "Uploading..."; device 2 at
    // 2 and 3; device 3 at 4, 5 and 6; device 4 at 7 and 8.
    QTest::addColumn<int>("askAt");
    QTest::addColumn<QString>("programmed");
    QTest::addColumn<QString>("finishedAfter");
    QTest::addColumn<QString>("notBegun");
    QTest::addColumn<bool>("closingLine");
    // The request comes before any device has begun, so all three are left out and none counts as
    // finished after the stop.
    QTest::newRow("before the first device") << 1 << ""
                                             << ""
                                             << "2,3,4" << false;
    QTest::newRow("after /initprog of the first") << 2 << "2"
                                                  << "2"
                                                  << "3,4" << false;
    QTest::newRow("in the middle of device 3") << 5 << "2,3"
                                               << "3"
                                               << "4" << false;
    QTest::newRow("at the last record of device 3") << 6 << "2,3"
                                                    << "3"
                                                    << "4" << false;
    // No device is left to hold back, so the run counts as complete: the closing line appears and
    // stopped stays false, although device 4 is still listed as finished after the request.
    QTest::newRow("during the last device") << 8 << "2,3,4"
                                            << "4"
                                            << "" << true;
}

void TestRunner::stopRequestFinishesTheDeviceInProgress()
{
    QFETCH(int, askAt);
    QFETCH(QString, programmed);
    QFETCH(QString, finishedAfter);
    QFETCH(QString, notBegun);
    QFETCH(bool, closingLine);
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Recorder recorder;
    FakeSender sender(recorder.log);
    recorder.onEvents = [&](int events) {
        if (events == askAt)
            recorder.askToStop = true;
    };
    const kvc::UploadOutcome outcome = kvc::uploadDevices(v.send, v.receive, v.keylist, sender,
                                                          recorder.hooks());

    QCOMPARE(ids(outcome.programmed), programmed);
    QCOMPARE(ids(outcome.finishedAfterStop), finishedAfter);
    QCOMPARE(ids(outcome.notBegun), notBegun);
    // Unlike the stop hook, a stop request must not leave a device half programmed.
    QVERIFY(outcome.incomplete.empty());
    QCOMPARE(outcome.stopped, !closingLine);
    QCOMPARE(!recorder.log.filter("Uploaded... OK.").isEmpty(), closingLine);

    // Whatever was begun went out whole and at the normal pace: the log is
    // the plan's, up to the end of the last device programmed.
    const QStringList plan = stepTexts(
        kvc::uploadPlan(v.send, v.receive, v.keylist, recorder.prefix));
    const QStringList log = withoutCloses(recorder.log);
    // Comparing with the plan's first entries proves order and content together. A log longer than
    // the plan fails too, since mid() then returns just the whole plan.
    QCOMPARE(log, plan.mid(0, log.size()));
    const QStringList sends = log.filter(QRegularExpression("^send "));
    // Equal counts mean that each device begun was also ended.
    QCOMPARE(sends.count("send /initprog 0"), sends.count("send /endprog 0"));
    if (closingLine)
        QCOMPARE(log, plan);
    else if (!programmed.isEmpty())
        QCOMPARE(log.constLast(), QStringLiteral("pause 0.25"));
}

// The route for 300 adds neither a device nor a message to the totals, so progress runs over the
// same 13 messages as threeDevices alone.
void TestRunner::progressAfterEveryMessage()
{
    const kvc::Verification v = kvc::verifyText(threeDevices + QStringLiteral("300->t1:2\n"));
    Recorder recorder;
    FakeSender sender(recorder.log);
    kvc::uploadDevices(v.send, v.receive, v.keylist, sender, recorder.hooks());

    const kvc::UploadSize size = kvc::uploadSize(v.send, v.receive, v.keylist);
    QCOMPARE(size.devices, 3);
    QCOMPARE(size.messages, 13);
    QCOMPARE(recorder.progress.size(), std::size_t(13));
    // The device's position in the upload, counted from 1, and not its number: device 2 is
    // position 1 for 4 messages, device 3 is position 2 for 5, device 4 is position 3 for 4.
    const int devices[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    for (int i = 0; i < 13; ++i) {
        const kvc::UploadProgress &at = recorder.progress[std::size_t(i)];
        QCOMPARE(at.device, devices[i]);
        QCOMPARE(at.devices, 3);
        QCOMPARE(at.sent, i + 1);
        // The report comes before the message's own pause: 3.25 seconds remain at the first
        // message and 0.25, not zero, at the last.
        QCOMPARE(at.total, 13);
        // This message's pause and one pause for each message still to come.
        QCOMPARE(at.secondsLeft, (13 - i) * 0.25);
    }
}

// Part seconds round up, so 3.25 shows as 0:04 and 0.25 as 0:01, while exactly 60 stays 1:00.
// 1150.25 becomes 1151 seconds, or 19:11. Hours appear once they are needed: 4999.75 becomes 5000
// seconds, or 1:23:20.
void TestRunner::progressTexts_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("left");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 1 << 3 << 0 << 13 << 3.25
                           << "Device 1 of 3, message 0 of 13, 0:04 left";
    QTest::newRow("last") << 3 << 3 << 13 << 13 << 0.25
                          << "Device 3 of 3, message 13 of 13, 0:01 left";
    QTest::newRow("whole seconds")
        << 2 << 9 << 10 << 250 << 60.0 << "Device 2 of 9, message 10 of 250, 1:00 left";
    QTest::newRow("long") << 7 << 200 << 1000 << 5600 << 1150.25
                          << "Device 7 of 200, message 1000 of 5600, 19:11 left";
    QTest::newRow("hours") << 1 << 2 << 1 << 20000 << 4999.75
                           << "Device 1 of 2, message 1 of 20000, 1:23:20 left";
}

void TestRunner::progressTexts()
{
    QFETCH(int, device);
    QFETCH(int, devices);
    QFETCH(int, sent);
    QFETCH(int, total);
    QFETCH(double, left);
    QFETCH(QString, text);
    // Filled in by hand, so the wording is tested without running an upload.
    kvc::UploadProgress at;
    at.device = device;
    at.devices = devices;
    at.sent = sent;
    at.total = total;
    at.secondsLeft = left;
    QCOMPARE(kvc::progressText(at), text);
}

// No application object is created; the upload's event processing is a hook here, so no event loop
// is needed.
QTEST_APPLESS_MAIN(TestRunner)
#include "tst_runner.moc"
