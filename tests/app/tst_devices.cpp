// Program Devices in Parallel, the Devices dock and Upload Selected, in the
// window with an injected pause and a sender that records instead of
// sending (and refuses anything outside 127.0.0.0/8).

#include "consolefeed.h"
#include "devicelock.h"
#include "devicesdock.h"
#include "devicetablemodel.h"
#include "mainwindow.h"
#include "osc.h"
#include "plan.h"
#include "runner.h"
#include "uploadengine.h"
#include "verifier.h"
#include "windowharness.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>

#include <map>

#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("127.0.80.");

// The time as the window's pauses make it, and every message with the time
// it went out.
struct Network {
    // Seconds, starting at 0 and moved on by the pause in window(), never by real time. The tests
    // can therefore compare exact times, and an upload of many seconds runs without waiting.
    double clock = 0.0;
    // A device's messages stand in the order they were sent. An address gets its entry with its
    // first message, so a device that was sent nothing has no key: use find() or count() where
    // that can happen, as at() would throw.
    std::map<QString, std::vector<std::pair<double, QString>>>
        received; // address -> (time, message)
};

// Stands in for the network: a client it makes writes messages to the shared Network, stamped with
// the clock of that moment, and opens no socket. It keeps a reference, so the Network has to
// outlive the window; the tests declare it first for that reason.
class RecordingSender : public kvc::OscSender
{
public:
    explicit RecordingSender(Network &network) : network(network) {}
    std::unique_ptr<kvc::OscClient> client(const QString &address, int, QString *) override
    {
        // qFatal ends the whole test program, so a wrong address cannot pass as an ordinary failed
        // comparison after something has gone out.
        if (!address.startsWith(QLatin1String("127.")))
            qFatal("refusing to send to %s outside the loopback network", qPrintable(address));
        return std::make_unique<Client>(network, address);
    }

private:
    struct Client : kvc::OscClient {
        Client(Network &network, const QString &address) : network(network), address(address) {}
        bool send(const kvc::OscMessage &message, QString *) override
        {
            // Reports success whatever the message, so an upload here never meets a failed send.
            // The clock is read at this point, before the pause that follows the message moves it
            // on.
            network.received[address].push_back({network.clock, kvc::messageText(message)});
            return true;
        }
        Network &network;
        QString address;
    };
    Network &network;
};

// `devices` devices from 2 on, device n with (n % 4) + 1 records, the last
// one sending to the first.
QString configuration(int devices)
{
    // Worked through for three devices: device 2 has 2 % 4 + 1 = 3 records, sent to 3; device 3
    // has 4 and device 4 has 1, both sent to 2. The differing lengths let devices finish at
    // different times in a parallel upload.
    QString text;
    for (int id = 2; id < 2 + devices; ++id) {
        // The bound is inclusive, so even an ID divisible by 4 gets one record and is part of the
        // configuration.
        for (int r = 0; r <= id % 4; ++r)
            text += QStringLiteral("%1->t%2:%3\n").arg(id).arg(r + 1).arg(id == 2 ? 3 : 2);
    }
    return text;
}

// The messages device `id` should receive, in order, taken from the same plan code the upload is
// built on. Steps of other kinds, which send nothing, are left out. A comparison with this checks
// delivery and order, not the content of the plan itself.
QStringList sendsOf(int id, const kvc::Verification &v)
{
    QStringList messages;
    for (const kvc::UploadStep &step : kvc::devicePlan(id, Prefix, v.send, v.receive).steps) {
        if (step.kind == kvc::UploadStep::Kind::Send)
            messages << kvc::messageText(step.message);
    }
    return messages;
}

} // namespace

// Each test builds its window with window(), runs upload() to its end in the same call, and then
// reads the recorded Network, the console and the dock. What has to be seen during an upload is
// gathered by the atPause function, which the injected pause calls. Windows share the settings in
// `config`, so a test that switches the parallel option on switches it off again.
class TestDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parallelRunner_data();
    void parallelRunner();
    void parallelOptionKeptAcrossRuns();
    void dockFollowsVerifyNetworkAndUpload();
    void uploadSelected_data();
    void uploadSelected();
    void stopInParallel();
    void waitsForAnotherUpload_data();
    void waitsForAnotherUpload();

private:
    // `atPause` runs inside the upload, after the clock has moved on. It may look at the window
    // through a pointer that is set once window() has returned, since pauses come during uploads.
    std::unique_ptr<MainWindow> window(Network &network, std::function<void()> atPause = {});
    // With `locked` the upload takes the device locks and so can be made to wait for another
    // holder; without it the window builds its upload from the other seams.
    std::unique_ptr<MainWindow> window(Network &network, bool locked,
                                       std::function<void()> atPause);
    QTemporaryDir dir;
    QTemporaryDir config;
};

// Runs before the tests, and has to: the environment must be in place before the first window
// reads its settings or a lock file is made. If a check fails here, Qt Test skips the test
// functions.
void TestDevices::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(config.isValid());
    // The option is kept in the settings; these tests keep theirs apart.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The device locks of these tests, and of nobody else's.
    qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
}

std::unique_ptr<MainWindow> TestDevices::window(Network &network, std::function<void()> atPause)
{
    return window(network, false, std::move(atPause));
}

std::unique_ptr<MainWindow> TestDevices::window(Network &network, bool locked,
                                                std::function<void()> atPause)
{
    MainWindow::Seams seams;
    // Two networks to choose from, in the order of the window's ip_action entries: the first gives
    // the addresses of Prefix, the second those of 127.0.81.
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{{QStringLiteral("lo:1"),
                                                             {QStringLiteral("127.0.80.1")}},
                                                            {QStringLiteral("lo:2"),
                                                             {QStringLiteral("127.0.81.1")}}};
    };
    // Replaces sleeping. The clock moves first and atPause follows, so the callback sees the time
    // at the end of the pause. A failed QVERIFY in here leaves the lambda, not the test, but still
    // marks the test as failed.
    seams.pause = [&network, atPause](double seconds) {
        QVERIFY(seconds > 0.0);
        network.clock += seconds;
        if (atPause)
            atPause();
    };
    seams.oscSender = [&network] { return std::make_unique<RecordingSender>(network); };
    seams.reachProbe = loopbackOnlyProbe;
    // The answers of a user who cancels, so that no dialog opens and holds up the run.
    seams.openFileName = [](QWidget *) { return QString(); };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.choosePrinter = [](QPrinter *) { return false; };
    if (locked) {
        // Uploads in this process that keep to the device locks, as the
        // window's upload process does.
        seams.uploadEngine = [&network, pause = seams.pause] {
            // The pause is copied into this lambda when the lambda is made, so seams.pause has to
            // be assigned above; copied earlier, it would be an empty function.
            return std::make_unique<kvc::InProcessUpload>(
                std::make_unique<RecordingSender>(network), pause,
                std::make_unique<kvc::FileDeviceLocks>(QStringLiteral("korvane-configurator")));
        };
    }
    auto made = std::make_unique<MainWindow>(seams);
    // Anything saved under this path lands in the temporary directory, which is removed with the
    // test object.
    made->path = dir.filePath(QStringLiteral("devices.kvc"));
    return made;
}

// 253 devices are IDs 2 to 254, the whole range that the dock names when it skips a device. With
// one device the text still names device 3 as a target, but has no line of its own for it.
void TestDevices::parallelRunner_data()
{
    QTest::addColumn<int>("devices");
    QTest::newRow("1 device") << 1;
    QTest::newRow("3 devices") << 3;
    QTest::newRow("253 devices") << 253;
}

// Uploads one configuration twice, serially and in parallel, on separate Networks. The serial run
// supplies the console text and the total time against which the parallel run is measured.
void TestDevices::parallelRunner()
{
    QFETCH(int, devices);
    const QString text = configuration(devices);
    const kvc::Verification v = kvc::verifyText(text);
    // A device named just as the target of a record is not in the keylist; otherwise the row with
    // one device would count two.
    QCOMPARE(int(v.keylist.size()), devices);

    // The same configuration one device after the other, for its console.
    Network serialNetwork;
    // Kept outside the block because the serial window, console included, is gone before the
    // parallel one is made.
    QString serialConsole;
    {
        const auto serial = window(serialNetwork);
        serial->parallel_action->setChecked(false);
        serial->editor->setPlainText(text);
        serial->upload();
        serialConsole = serial->console->toPlainText();
    }

    Network network;
    QStringList progress;
    MainWindow *w = nullptr;
    // The lambda holds `w` by reference and runs first during upload(), by which time `w` points
    // to the window. It collects the progress line as it stands at each pause.
    const auto made = window(network, [&] { progress << w->progresslabel->text(); });
    w = made.get();
    w->parallel_action->setChecked(true);
    w->editor->setPlainText(text);
    w->upload();
    w->parallel_action->setChecked(false);

    // Every device whole and in order, all beginning at once, each message a
    // whole pause after the one before it to the same device.
    int longest = 0;
    // Times are multiples of 0.25, which a double holds exactly, so sums and differences carry no
    // rounding error even over many pauses.
    for (int id : v.keylist) {
        const auto &got = network.received.at(Prefix + QString::number(id));
        QStringList messages;
        for (const auto &message : got)
            messages << message.second;
        QCOMPARE(messages, sendsOf(id, v));
        QCOMPARE(got.front().first, 0.0);
        for (std::size_t i = 1; i < got.size(); ++i)
            QCOMPARE(got[i].first - got[i - 1].first, 0.25);
        // For three devices the counts are 6, 7 and 4, three more than their records, so `longest`
        // is 7 and the parallel upload takes 1.75 seconds.
        longest = std::max(longest, int(got.size()));
    }
    // As long as the longest device, with the pause after its last message.
    QCOMPARE(network.clock, longest * 0.25);
    // One after the other, the pauses of all messages add up: for three devices 6 + 7 + 4 = 17
    // messages, or 4.25 seconds.
    const kvc::UploadSize size = kvc::uploadSize(v.send, v.receive, v.keylist);
    QCOMPARE(serialNetwork.clock, size.messages * 0.25);
    // Each device's lines together, in device order: the console reads as
    // that of the upload one device after the other, once it has taken the
    // rest that the upload left to the following frames.
    QTRY_VERIFY(!w->consolefeed->hasPending());
    // This comparison also proves that lines of devices sent at the same time are not mixed in the
    // console, although the messages themselves were interleaved.
    QCOMPARE(w->console->toPlainText(), serialConsole);
    QVERIFY(serialConsole.endsWith(QLatin1String("\nUploaded... OK.\n")));
    // Progress counts devices done; the time left is the longest device's.
    QVERIFY2(progress.first().startsWith(
                 QStringLiteral("0 of %1 devices done, message ").arg(devices)),
             qPrintable(progress.first()));
    // Both places marked %1 take the same number, so the count must have reached its total. At the
    // last pause a quarter of a second is left, which is shown as 0:01 and not as 0:00.
    QVERIFY2(progress.last().contains(
                 QStringLiteral(" devices done, message %1 of %1, 0:01 left").arg(size.messages)),
             qPrintable(progress.last()));
    QVERIFY2(progress.first().endsWith(
                 QStringLiteral(", %1 left").arg(kvc::durationText(longest * 0.25))),
             qPrintable(progress.first()));
    // The dock opened by itself, every row done.
    QVERIFY(w->devices_dock && w->devices_dock->isVisible());
    QCOMPARE(w->devices_dock->model->rowCount(), devices);
    for (int row = 0; row < devices; ++row) {
        QCOMPARE(w->devices_dock->model->index(row, DeviceTableModel::State).data().toString(),
                 QStringLiteral("done"));
        QVERIFY(!w->devices_dock->model->index(row, DeviceTableModel::Finished)
                     .data()
                     .toString()
                     .isEmpty());
    }
    QCOMPARE(w->devices_dock->summary->text(), QStringLiteral("%1 devices: %1 done").arg(devices));
}

// Three windows one after another, the first two destroyed before the next is made, so the option
// can pass between them through the settings alone: off at first, on in the second, off again in
// the third. It relies on the other tests leaving the option off.
void TestDevices::parallelOptionKeptAcrossRuns()
{
    Network network;
    {
        const auto w = window(network);
        QCOMPARE(w->parallel_action->text(), QStringLiteral("Program Devices in Parallel"));
        QVERIFY(w->parallel_action->isCheckable());
        QVERIFY(!w->parallel_action->isChecked());
        QVERIFY(w->config_menu->actions().contains(w->parallel_action));
        w->parallel_action->trigger();
    }
    {
        const auto w = window(network);
        QVERIFY(w->parallel_action->isChecked());
        w->parallel_action->trigger();
    }
    const auto w = window(network);
    QVERIFY(!w->parallel_action->isChecked());
    QCOMPARE(QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"))
                 .value(QStringLiteral("upload/parallel"))
                 .toBool(),
             false);
}

void TestDevices::dockFollowsVerifyNetworkAndUpload()
{
    Network network;
    MainWindow *w = nullptr;
    QStringList statesDuring;
    const auto made = window(network, [&] {
        // Row 1 is device 3. The dock has to exist by the first pause, which the menu entry
        // triggered below sees to.
        statesDuring << w->devices_dock->model->index(1, DeviceTableModel::State).data().toString();
    });
    w = made.get();
    // Configure > Devices shows it, before any Verify with a hint.
    QAction *entry = nullptr;
    for (QAction *action : w->config_menu->actions()) {
        if (action->text() == QLatin1String("Devices"))
            entry = action;
    }
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(w->devices_dock->isVisible());
    QCOMPARE(w->devices_dock->model->rowCount(), 0);

    // Device 2 has one record and device 3 has two. Device 300 is outside the range, yet verifying
    // still succeeds (the first value is false): the device is listed without an address and
    // skipped by the upload.
    w->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n300->t1:2\n"));
    QCOMPARE(std::get<0>(w->verify()), false);
    const DeviceTableModel *model = w->devices_dock->model;
    QCOMPARE(model->rowCount(), 3);
    const auto cell = [model](int row, int column) {
        return model->index(row, column).data().toString();
    };
    QCOMPARE(cell(0, DeviceTableModel::Id), QStringLiteral("2"));
    QCOMPARE(cell(1, DeviceTableModel::Address), QStringLiteral("127.0.80.3"));
    QCOMPARE(cell(1, DeviceTableModel::Records), QStringLiteral("2"));
    QCOMPARE(cell(2, DeviceTableModel::Address), QStringLiteral("none"));
    QCOMPARE(cell(0, DeviceTableModel::State), QString());
    // Another network: the addresses follow.
    w->ip_action[1]->trigger();
    QCOMPARE(cell(1, DeviceTableModel::Address), QStringLiteral("127.0.81.3"));
    w->ip_action[0]->trigger();

    // Device 2's one record makes 4 messages, so pauses 0 to 3 find device 3 waiting. Its own 5
    // messages follow at pauses 4 to 8, which is why index 8 below reads "programming 5 of 5".
    w->upload();
    // Device 3, one after the other: waiting while 2 is programmed, then each message.
    QCOMPARE(statesDuring.mid(0, 5),
             (QStringList{"waiting", "waiting", "waiting", "waiting", "programming 1 of 5"}));
    QCOMPARE(statesDuring.at(8), QStringLiteral("programming 5 of 5"));
    QCOMPARE(cell(1, DeviceTableModel::State), QStringLiteral("done"));
    QCOMPARE(cell(2, DeviceTableModel::State), QStringLiteral("skipped: ID outside 2-254"));
    QVERIFY(QTime::fromString(cell(1, DeviceTableModel::Finished), QStringLiteral("HH:mm:ss"))
                .isValid());
    // Sorted by ID as numbers, not as text.
    w->devices_dock->view->sortByColumn(DeviceTableModel::Id, Qt::DescendingOrder);
    QCOMPARE(w->devices_dock->sorted->index(0, 0).data().toString(), QStringLiteral("300"));
    QCOMPARE(w->devices_dock->sorted->index(2, 0).data().toString(), QStringLiteral("2"));
}

void TestDevices::uploadSelected_data()
{
    // Devices 2, 3 and 4 have 4, 5 and 6 messages.
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<QString>(
        "edited"); // the text when Upload Selected is chosen; empty: as listed
    QTest::addColumn<QList<int>>("programmed");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("one") << QList<int>{3} << false << QString() << QList<int>{3}
                         << "Programmed 1 of the 3 devices in the configuration.";
    QTest::newRow("two apart") << QList<int>{2, 4} << false << QString() << QList<int>{2, 4}
                               << "Programmed 2 of the 3 devices in the configuration.";
    QTest::newRow("two in parallel") << QList<int>{3, 4} << true << QString() << QList<int>{3, 4}
                                     << "Programmed 2 of the 3 devices in the configuration.";
    QTest::newRow("all") << QList<int>{2, 3, 4} << false << QString() << QList<int>{2, 3, 4}
                         << "Programmed 3 of the 3 devices in the configuration.";
    // Device 2 is still in the edited text, but one missing device stops the whole request: the
    // list of programmed devices is empty, not {2}.
    QTest::newRow("one removed from the text since")
        << QList<int>{2, 4} << false << QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n")
        << QList<int>{}
        << "Upload Selected: the configuration does not program device 4; nothing was sent.";
    // With nothing selected the action is disabled, so the last console line is still the one from
    // Verify.
    QTest::newRow("none selected")
        << QList<int>{} << false << QString() << QList<int>{} << "Verified... OK.";
}

void TestDevices::uploadSelected()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, parallel);
    QFETCH(QString, edited);
    QFETCH(QList<int>, programmed);
    QFETCH(QString, lastLine);
    Network network;
    const auto w = window(network);
    w->parallel_action->setChecked(parallel);
    w->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n3<-t2:2@Stop\n4->t1:2\n4->t2:2\n"
                                           "4->t3:2\n"));
    QCOMPARE(std::get<0>(w->verify()), false);
    w->show_devices();
    DevicesDock *dock = w->devices_dock;
    for (int id : selected) {
        // The view shows the sorted proxy, so a row found in the model has to be mapped to the
        // proxy's index before it can be selected; an index of the source model would not belong
        // to the view. Select without Clear adds to the rows chosen before.
        const QModelIndex index = dock->sorted->mapFromSource(
            dock->model->index(dock->model->rowOf(id), 0));
        dock->view->selectionModel()->select(index, QItemSelectionModel::Select
                                                        | QItemSelectionModel::Rows);
    }
    QCOMPARE(dock->selectedIds(), selected);
    QCOMPARE(dock->uploadButton->isEnabled(), !selected.isEmpty());
    QCOMPARE(dock->uploadSelectedAction->isEnabled(), !selected.isEmpty());
    QVERIFY(dock->view->actions().contains(dock->uploadSelectedAction));
    // The edit comes after the selection, so the dock still lists the devices of the earlier
    // Verify when the action is triggered.
    if (!edited.isEmpty())
        w->editor->setPlainText(edited);
    // From the context menu; a disabled entry does nothing.
    dock->uploadSelectedAction->trigger();
    w->parallel_action->setChecked(false);

    const QStringList lines = w->console->toPlainText().split(QLatin1Char('\n'),
                                                              Qt::SkipEmptyParts);
    QCOMPARE(lines.last(), lastLine);
    // Messages per device when it is programmed: three more than its records. A device left out
    // must have received 0, not a part of its sequence.
    const QMap<int, int> lengths{{2, 4}, {3, 5}, {4, 6}};
    for (int id : {2, 3, 4}) {
        const auto got = network.received.find(Prefix + QString::number(id));
        QCOMPARE(got == network.received.end() ? 0 : int(got->second.size()),
                 programmed.contains(id) ? lengths[id] : 0);
        // The console shows the devices programmed, and no other.
        QCOMPARE(lines.contains(QString::number(id) + QStringLiteral(": ") + Prefix
                                + QString::number(id)),
                 programmed.contains(id));
        const QString state =
            dock->model->index(dock->model->rowOf(id), DeviceTableModel::State).data().toString();
        QCOMPARE(state, programmed.contains(id) ? QStringLiteral("done") : QString());
    }
    if (!programmed.isEmpty())
        QVERIFY(lines.contains(QStringLiteral("Uploaded... OK.")));
}

void TestDevices::stopInParallel()
{
    // All devices are in progress from the start: a stop lets every one of
    // them finish, and the button cannot cut one short either.
    Network network;
    MainWindow *w = nullptr;
    int pauses = 0;
    const auto made = window(network, [&] {
        // Acts once, at the second pause, when messages have gone out and none of the five devices
        // is finished (the shortest sequence is 4 messages). The stop is asked for both directly
        // and through the action, and the second request must not turn into a cut.
        if (++pauses == 2) {
            w->upload_stop();
            w->stop_action->trigger();
            QVERIFY(w->progresslabel->text().startsWith(
                QLatin1String("Stopping after the device in progress (")));
        }
    });
    w = made.get();
    w->parallel_action->setChecked(true);
    const QString text = configuration(5);
    w->editor->setPlainText(text);
    w->upload();
    w->parallel_action->setChecked(false);
    const kvc::Verification v = kvc::verifyText(text);
    for (int id : v.keylist) {
        QStringList messages;
        for (const auto &message : network.received.at(Prefix + QString::number(id)))
            messages << message.second;
        QCOMPARE(messages, sendsOf(id, v));
    }
    // The upload ends as a complete one despite the stop, because no device was left to hold back.
    QVERIFY(w->console->toPlainText().endsWith(QLatin1String("\nUploaded... OK.\n")));
    QVERIFY(!w->stop_action->isEnabled());
}

void TestDevices::waitsForAnotherUpload_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::newRow("one after the other") << false;
    QTest::newRow("in parallel") << true;
}

void TestDevices::waitsForAnotherUpload()
{
    // Another upload (a kvc upload, as the lock file names it) programs
    // device 3: the window waits for it, says so in the status line and the
    // Devices dock, and programs it once it is free; the console is that of
    // an upload that never waited.
    QFETCH(bool, parallel);
    // Order of events: `other` takes the lock of device 3, the upload finds it taken and polls
    // through the injected pause, and the callback releases it at the fourth poll. The release has
    // to happen there, since upload() does not return before it is done and nothing else would
    // free the device.
    Network network;
    MainWindow *w = nullptr;
    kvc::FileDeviceLocks other(QStringLiteral("kvc upload"));
    QString detail;
    QCOMPARE(other.tryTake(Prefix + "3", &detail), kvc::DeviceLocks::Attempt::Taken);
    // The lock is held by this very test program, so the process number in the message is its own.
    const QString busy = QStringLiteral(
                             "another upload is programming 127.0.80.3 (kvc upload, process %1)")
                             .arg(::getpid());
    int polls = 0;
    // Negative means not yet freed; 0 would not do, as it is a valid time on this clock.
    double freedAt = -1.0;
    QStringList status;
    QString dockState;
    QString summary;
    const auto made = window(network, true, [&] {
        if (freedAt >= 0.0 || network.received.count(Prefix + "3") != 0)
            return;
        const int row = w->devices_dock->model->rowOf(3);
        const QString state =
            w->devices_dock->model->index(row, DeviceTableModel::State).data().toString();
        // The colon matters: a device that merely awaits its turn behind another reads "waiting",
        // as device 3 does in the serial run while device 2 is programmed. Those pauses are not
        // counted as polls.
        if (!state.startsWith(QLatin1String("waiting: ")))
            return;
        status << w->progresslabel->text();
        dockState = state;
        summary = w->devices_dock->summary->text();
        if (++polls == 4) {
            other.release(Prefix + "3");
            freedAt = network.clock;
        }
    });
    w = made.get();
    w->parallel_action->setChecked(parallel);
    const QString text = configuration(3);
    w->editor->setPlainText(text);
    w->upload();
    w->parallel_action->setChecked(false);

    QCOMPARE(polls, 4);
    QCOMPARE(dockState, QStringLiteral("waiting: ") + busy);
    QVERIFY2(summary.contains(QLatin1String("1 waiting for another upload")), qPrintable(summary));
    for (const QString &line : status) {
        // In parallel the other devices go on meanwhile, so the notice is added to the usual
        // progress. One after the other nothing else moves, and the notice is the whole line.
        if (parallel)
            QVERIFY2(line.endsWith(QStringLiteral("; waiting for device 3: %1...").arg(busy))
                         && line.contains(QLatin1String(" devices done, message ")),
                     qPrintable(line));
        else
            QCOMPARE(line, QStringLiteral("Waiting for device 3: %1...").arg(busy));
    }
    // Device 3 began once free, and got its whole sequence.
    const kvc::Verification v = kvc::verifyText(text);
    const auto &three = network.received.at(Prefix + "3");
    // Means something because the check of `polls` above has passed: the fourth poll is what sets
    // freedAt, and with its starting value of -1 any time would do.
    QVERIFY(three.front().first >= freedAt);
    QStringList messages;
    for (const auto &message : three)
        messages << message.second;
    QCOMPARE(messages, sendsOf(3, v));
    QVERIFY(w->console->toPlainText().endsWith(QLatin1String("\nUploaded... OK.\n")));
    QVERIFY(!w->console->toPlainText().contains(QLatin1String("another upload")));
    const QString after = w->devices_dock->model
                              ->index(w->devices_dock->model->rowOf(3), DeviceTableModel::State)
                              .data()
                              .toString();
    QCOMPARE(after, QStringLiteral("done"));
}

QTEST_MAIN(TestDevices)
#include "tst_devices.moc"
