/*
 * Tests the parallel upload without sockets or real time. Simulation supplies the hooks: its clock
 * advances when the scheduler waits, and it collects console text, progress and device reports.
 * Sender hands out clients that log each message with the simulated time and can refuse a chosen
 * one. The tests verify the same script, set up refusals or stop flags before the upload starts,
 * then compare the logs with the device plans and the outcome. Since the clock is simulated, send
 * times can be compared with exact pauses.
 */
#include "address.h"
#include "parallel.h"
#include "steptext.h"
#include "verifier.h"

#include <QtTest>

#include <map>
#include <memory>

namespace {

// A clock that only moves when the scheduler waits, and a network that notes
// when each message went where.
struct Simulation {
    // In seconds. The start is not zero, so the tests measure from a copy taken before the upload.
    double time = 100.0;
    QString console;
    // An address gets an entry with its first message, so a device that was sent nothing has none
    // and at() throws for it.
    std::map<QString, std::vector<std::pair<double, QString>>>
        received; // address -> (time, message)
    // A message is refused when both its address and its text match, the text in the form
    // messageText() gives.
    QString refuseAddress;
    QString refuseMessage;
    // Called after the clock has moved, so a test can set a stop flag in the middle of a pause.
    std::function<void(double)> atWait; // told the time of every wait
    // Read by the stopped hook, which ends the upload at once; askToStop lets devices that have
    // begun run to their end.
    bool stop = false;
    bool askToStop = false;
    std::vector<kvc::UploadProgress> progress;
    std::vector<kvc::DeviceReport> reports; // every state but Programming

    // The hooks keep a pointer to this object, so it must stay in place and outlive the upload.
    kvc::ParallelHooks hooks()
    {
        kvc::ParallelHooks hooks;
        hooks.prefix = QStringLiteral("127.0.0.");
        hooks.write = [this](const QString &text) { console += text; };
        hooks.now = [this] { return time; };
        // This clock moves only when waited for.
        hooks.spinBelow = 0.0;
        hooks.waitUntil = [this](double deadline) {
            // A wait for a moment already reached would leave this clock standing still.
            QVERIFY(deadline > time);
            // Half-way first, as a signal would wake the wait early.
            time = deadline - time > 0.1 ? time + (deadline - time) / 2 : deadline;
            // A pause of 0.25 s takes three waits: to 0.125, to 0.1875, then, with less than 0.1
            // left, to the deadline. The scheduler therefore has to check the time again after
            // every wake-up and not send early.
            if (atWait)
                atWait(time);
        };
        hooks.stopped = [this] { return stop; };
        hooks.stopRequested = [this] { return askToStop; };
        hooks.progress = [this](const kvc::UploadProgress &at) { progress.push_back(at); };
        hooks.device = [this](const kvc::DeviceReport &report) {
            if (report.state != kvc::DeviceReport::State::Programming)
                reports.push_back(report);
        };
        return hooks;
    }
};

class Sender : public kvc::OscSender
{
public:
    explicit Sender(Simulation &simulation) : simulation(simulation) {}
    // Opening cannot fail here, so the port and the reason go unused. The caller owns the client,
    // which refers to the simulation and must not outlive it.
    std::unique_ptr<kvc::OscClient> client(const QString &address, int, QString *) override
    {
        return std::make_unique<Client>(simulation, address);
    }

private:
    class Client : public kvc::OscClient
    {
    public:
        Client(Simulation &simulation, const QString &address)
            : simulation(simulation), address(address)
        {
        }
        // The reason is written on a refusal only, and the caller must then have passed a valid
        // pointer.
        bool send(const kvc::OscMessage &message, QString *reason) override
        {
            const QString text = kvc::messageText(message);
            // Logged before the refusal is decided, so a refused message counts among those
            // received.
            simulation.received[address].push_back({simulation.time, text});
            if (address == simulation.refuseAddress && text == simulation.refuseMessage) {
                *reason = QStringLiteral("Network is unreachable");
                return false;
            }
            return true;
        }

    private:
        Simulation &simulation;
        QString address;
    };
    Simulation &simulation;
};

// Device 2: 4 messages, device 3: 5, device 4: 4, device 255 skipped.
const QString threeDevices = QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n4->gz:3\n"
                                            "255->t1:2\n");

// Takes the send steps of a plan and strips their leading word, which leaves the texts
// messageText() gives and lets them be compared with the log.
QStringList sendsOf(const kvc::DevicePlan &plan)
{
    return stepTexts(plan.steps)
        .filter(QRegularExpression("^send "))
        .replaceInStrings(QRegularExpression("^send "), QString());
}

} // namespace

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void everyDeviceAtOnceWithItsOwnPace();
    void failureEndsThatDeviceOnly();
    void stopRequestFinishesEveryDevice();
    void stopNowLeavesDevicesIncomplete();
    void stopBeforeTheStart();
};

void TestParallel::everyDeviceAtOnceWithItsOwnPace()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Simulation simulation;
    Sender sender(simulation);
    const double start = simulation.time;
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, simulation.hooks());

    // Device 255 is left out because it is skipped and has no entry in the log.
    for (int id : {2, 3, 4}) {
        const kvc::DevicePlan plan = kvc::devicePlan(id, "127.0.0.", v.send, v.receive);
        const auto &got = simulation.received.at(plan.address);
        QStringList messages;
        for (const auto &message : got)
            messages << message.second;
        QCOMPARE(messages, sendsOf(plan));
        // All begin at once, and each message waits a whole pause after the
        // one before it to the same device.
        QCOMPARE(got.front().first, start);
        for (std::size_t i = 1; i < got.size(); ++i)
            QCOMPARE(got[i].first - got[i - 1].first, 0.25);
    }
    // As long as the longest device, with the pause after its last message.
    QCOMPARE(simulation.time - start, 5 * 0.25);

    // Each block as the sequential upload writes it, in the order of the
    // device list although 4 is done before 3: the console reads as the
    // sequential upload's.
    auto block = [&](int id) {
        // A skipped device has a block as well, which holds its skip line.
        return consoleText(kvc::devicePlan(id, "127.0.0.", v.send, v.receive).steps);
    };
    QCOMPARE(simulation.console, QStringLiteral("\nUploading...\n") + block(2) + block(3) + block(4)
                                     + block(255) + QStringLiteral("\nUploaded... OK.\n"));
    // Devices 2 and 4 are each told done, when they are, with all four messages.
    const auto finished = [&](int id) {
        for (const kvc::DeviceReport &report : simulation.reports) {
            if (report.id == id && report.state != kvc::DeviceReport::State::Programming)
                return report;
        }
        return kvc::DeviceReport();
    };
    QCOMPARE(int(finished(4).state), int(kvc::DeviceReport::State::Done));
    QCOMPARE(finished(4).sent, 4);
    QCOMPARE(finished(3).messages, 5);
    QCOMPARE(int(finished(255).state), int(kvc::DeviceReport::State::Skipped));
    // In the order of completion: 2 and 4 end together at 1.0 s, in list order, and 3 at 1.25 s.
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4, 3}));
    QCOMPARE(outcome.attempted, 3);
    QCOMPARE(outcome.skipped, 1);
    QCOMPARE(outcome.failed, 0);
    QVERIFY(!outcome.stopped);

    // One report for each message: 4 + 5 + 4 = 13.
    QCOMPARE(simulation.progress.size(), std::size_t(13));
    QCOMPARE(simulation.progress.front().sent, 1);
    QCOMPARE(simulation.progress.front().total, 13);
    // After the first message the longest device still has five pauses ahead, 5 * 0.25.
    QCOMPARE(simulation.progress.front().secondsLeft, 1.25);
    // Device 2 is done at the same moment, before it by the device list; 4 after.
    QCOMPARE(simulation.progress.back().device, 1);
    // The last message is out and its pause remains. The text below shows these 0.25 s rounded up
    // to 0:01.
    QCOMPARE(simulation.progress.back().secondsLeft, 0.25);
    QCOMPARE(kvc::parallelProgressText(simulation.progress.back()),
             QStringLiteral("1 of 3 devices done, message 13 of 13, 0:01 left"));
}

void TestParallel::failureEndsThatDeviceOnly()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Simulation simulation;
    Sender sender(simulation);
    // This is the second message of device 3: t1 gives 0, the sender is 2, Play gives 0, and no
    // range gives 255 255.
    simulation.refuseAddress = QStringLiteral("127.0.0.3");
    simulation.refuseMessage = QStringLiteral("/receive 0 2 0 255 255");
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, simulation.hooks());

    QCOMPARE(outcome.failedDevices, std::vector<int>{3});
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4}));
    // Device 3 ends at its failure; its block keeps its place in the list.
    QVERIFY2(simulation.console.contains(
                 "receive: [0, 2, 0, 255, 255]\n3: sending /receive 0 2 0 255 255 to "
                 "127.0.0.3:12000 failed: Network is unreachable\n\n4: 127.0.0.4\n"),
             qPrintable(simulation.console));
    const auto failure = *std::find_if(simulation.reports.begin(), simulation.reports.end(),
                                       [](const kvc::DeviceReport &r) {
                                           return r.state == kvc::DeviceReport::State::Failed;
                                       });
    QCOMPARE(failure.id, 3);
    QCOMPARE(int(failure.state), int(kvc::DeviceReport::State::Failed));
    QCOMPARE(failure.reason, QStringLiteral("3: sending /receive 0 2 0 255 255 to "
                                            "127.0.0.3:12000 failed: Network is unreachable"));
    // The count is out of 3, since the skipped device 255 was not attempted.
    QVERIFY(simulation.console.endsWith("\nUploaded with errors: 1 of 3 devices failed.\n"));
    QCOMPARE(simulation.received.at("127.0.0.2").size(), std::size_t(4));
    // The two are /initprog and the refused /receive; nothing follows the refusal.
    QCOMPARE(simulation.received.at("127.0.0.3").size(), std::size_t(2));
}

void TestParallel::stopRequestFinishesEveryDevice()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Simulation simulation;
    Sender sender(simulation);
    const double start = simulation.time;
    simulation.atWait = [&](double time) {
        // At 0.5 s every device has begun and none has sent its /endprog yet, so all three must be
        // finished despite the request.
        if (time - start >= 0.5)
            simulation.askToStop = true;
    };
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, simulation.hooks());
    // In the order of the device list, unlike programmed, which follows completion.
    QCOMPARE(outcome.finishedAfterStop, (std::vector<int>{2, 3, 4}));
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4, 3}));
    QVERIFY(outcome.notBegun.empty());
    QVERIFY(outcome.incomplete.empty());
    for (const auto &device : simulation.received)
        QCOMPARE(device.second.back().second, QStringLiteral("/endprog 0"));
}

void TestParallel::stopNowLeavesDevicesIncomplete()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Simulation simulation;
    Sender sender(simulation);
    const double start = simulation.time;
    // Device 2 and 4 have sent all four messages at 0.75 s; device 3 has one left.
    simulation.atWait = [&](double time) {
        // The wait from 0.75 to 1.0 s wakes at 0.875 and 0.9375, both too early, so the flag is
        // set at 1.0. That is when the pauses of 2 and 4 end, which lets them count as programmed,
        // and when the fifth message of device 3 falls due, which is no longer sent.
        if (time - start >= 0.99)
            simulation.stop = true;
    };
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, simulation.hooks());
    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.incomplete, std::vector<int>{3});
    QCOMPARE(outcome.programmed, (std::vector<int>{2, 4}));
    QCOMPARE(simulation.received.at("127.0.0.3").size(), std::size_t(4));
    // The opening line says Uploading, so this finds either closing line, the good one or the one
    // with errors.
    QVERIFY(!simulation.console.contains("Uploaded"));
    // What device 3 was sent is on the console all the same.
    QVERIFY(simulation.console.contains("receive: [1, 2, 2, 255, 255]\n"));
}

void TestParallel::stopBeforeTheStart()
{
    const kvc::Verification v = kvc::verifyText(threeDevices);
    Simulation simulation;
    Sender sender(simulation);
    // Set before the upload starts, so not even the first messages go out. The three devices count
    // as not begun, and 255 is not listed among them.
    simulation.askToStop = true;
    const kvc::UploadOutcome outcome = kvc::uploadDevicesParallel(v.send, v.receive, v.keylist,
                                                                  sender, simulation.hooks());
    QVERIFY(outcome.stopped);
    QCOMPARE(outcome.notBegun, (std::vector<int>{2, 3, 4}));
    QVERIFY(simulation.received.empty());
    QCOMPARE(simulation.console, QStringLiteral("\nUploading...\n"));
}

// No application object is needed, as neither an event loop nor a socket is used.
QTEST_APPLESS_MAIN(TestParallel)
#include "tst_parallel.moc"
