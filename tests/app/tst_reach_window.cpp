// The network's verdicts in the window: the Devices dock's Network column and
// its tooltips, the bar after an upload that left devices unreached with its
// two buttons, and Configure > Check Devices. Uploads go through a recording
// sender in this process (anything outside 127.0.0.0/8 ends the test), and
// the verdicts are the test's own, handed to the window as its upload process
// hands them; Check Devices probes 127.0.80.N:9 on loopback, where nothing
// listens and every device therefore answers.

#include "devicesdock.h"
#include "devicetablemodel.h"
#include "loopback.h"
#include "mainwindow.h"
#include "messagebar.h"
#include "osc.h"
#include "uploadengine.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryFile>
#include <QtTest>

#include <map>

#include <unistd.h>

using kvc::Reach;
using Verdicts = std::map<int, Reach>;
// The alias is needed here: the macro takes one argument, and the comma in std::map<int, Reach>
// would split it in two. Declaring the type lets QtTest keep it in a QVariant, which
// addColumn<Verdicts> and QFETCH depend on.
Q_DECLARE_METATYPE(Verdicts)

namespace {

// A device's address is this plus its number, so device 3 is 127.0.80.3. 300 does not fit in an
// octet, which is why that device gets no address.
const QString Prefix = QStringLiteral("127.0.80.");
// Devices 2-5 with 4, 4, 4 and 4 messages; 300 has no address.
const QString Configuration = QStringLiteral(
    "2->t1:3\n3<-t1:2@Play\n4->t1:2\n5->t2:2\n300->t1:2\n");

// What the window's uploads did, and the verdicts the test gives each upload
// in turn (a device given none was reached).
struct Network {
    // An address enters the map with its first message, so the size is the number of devices that
    // were sent anything. Tests clear it between uploads to see the second one alone.
    std::map<QString, QStringList> received; // address -> messages
    // Indexed by the upload's turn. Uploads past the end get an empty map, which means every
    // programmed device was reached.
    std::vector<Verdicts> verdicts;
    // Raised after an upload has run, so while the first one runs it is still 0, the index of that
    // upload's verdicts.
    int uploads = 0;
    QStringList probed; // Check Devices' probes, by address
    // Called at each pause the in-process upload makes, which lets a test look at the window, or
    // close it, in the middle of upload(). Left empty, it is skipped.
    std::function<void()> atPause;
};

class RecordingSender : public kvc::OscSender
{
public:
    // Keeps a reference, as do its clients, so the Network must outlive the sender and whatever
    // was made from it.
    explicit RecordingSender(Network &network) : network(network) {}
    std::unique_ptr<kvc::OscClient> client(const QString &address, int, QString *) override
    {
        // qFatal ends the whole program, not just one test function, so a wrong address stops the
        // run before any client exists for it.
        if (!address.startsWith(QLatin1String("127.")))
            qFatal("refusing to send to %s outside the loopback network", qPrintable(address));
        return std::make_unique<Client>(network, address);
    }

private:
    struct Client : kvc::OscClient {
        Client(Network &network, const QString &address) : network(network), address(address) {}
        // Success is reported for every message, so no upload here fails in sending; what differs
        // between devices comes from the verdicts alone.
        bool send(const kvc::OscMessage &message, QString *) override
        {
            network.received[address] << kvc::messageText(message);
            return true;
        }
        Network &network;
        QString address;
    };
    Network &network;
};

// Uploads in this process, then tells the window the network's verdict on
// every device that got its messages, after the last, as the upload process
// does.
class VerdictEngine : public kvc::UploadEngine
{
public:
    // The inner upload gets a pause function that ignores the length asked for and calls the
    // test's hook instead of waiting. The hook is looked up at each pause, so a test may set it
    // after the window is made or change it between uploads.
    explicit VerdictEngine(Network &network)
        : network(network), inner(std::make_unique<RecordingSender>(network), [&network](double) {
              if (network.atPause)
                  network.atPause();
          })
    {
    }
    kvc::UploadOutcome run(const kvc::UploadJob &job, std::function<QString()> prefix,
                           const kvc::UploadListener &listener) override
    {
        // The real in-process upload runs to its end first, passing its progress to the window
        // through the same listener. The verdicts follow, so the Network column has none to show
        // while devices are being programmed.
        const kvc::UploadOutcome outcome = inner.run(job, std::move(prefix), listener);
        // With two maps given, the first upload sees uploads == 0 and takes verdicts[0], the
        // second takes verdicts[1], and a third would get the empty map.
        const Verdicts verdicts = network.uploads < int(network.verdicts.size())
                                      ? network.verdicts[std::size_t(network.uploads)]
                                      : Verdicts();
        ++network.uploads;
        // Goes by what the outcome says was programmed, not by the verdict map. A device without
        // an address gets no verdict, and one named in the map but left out of this upload is not
        // reported.
        for (int id : outcome.programmed) {
            const auto given = verdicts.find(id);
            // With {3: NoAnswer} and devices 2 to 5 programmed, 3 is told NoAnswer and 2, 4 and 5
            // are told Reached.
            listener.reach(id, given != verdicts.end() ? given->second : Reach::Reached);
        }
        return outcome;
    }
    void requestStop() override { inner.requestStop(); }

private:
    Network &network;
    kvc::InProcessUpload inner;
};

// Finds the row by device number, since rows need not follow the numbers. A role without data
// reads as an empty string, so "no verdict" is compared with QString().
QString cell(const MainWindow &window, int id, int column, int role = Qt::DisplayRole)
{
    const DeviceTableModel *model = window.devices_dock->model;
    return model->index(model->rowOf(id), column).data(role).toString();
}

// Null when no bar with this key is shown; the tests use that both to wait for a bar and to check
// that it has gone.
KMessageWidget *bar(const MainWindow &window, const char *key)
{
    return window.messagebars->shownBar(QLatin1String(key));
}

// Matches the text with its ampersand, as in "&Upload Them Again". Null means either no such bar
// or no such button, so check it before triggering.
QAction *barButton(const MainWindow &window, const char *key, const QString &text)
{
    KMessageWidget *shown = bar(window, key);
    if (!shown)
        return nullptr;
    const QList<QAction *> actions = shown->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A bar without buttons and no bar at all both give an empty list, so a test that expects no
// buttons must check for the bar itself first.
QStringList barButtons(const MainWindow &window, const char *key)
{
    QStringList texts;
    if (KMessageWidget *shown = bar(window, key)) {
        const QList<QAction *> actions = shown->actions();
        for (const QAction *action : actions)
            texts << action->text();
    }
    return texts;
}

// The console text ends in a newline; skipping empty parts keeps that from being taken as the last
// line. The console must hold some text, as last() may not be called on an empty list.
QString lastConsoleLine(const MainWindow &window)
{
    return window.console->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
}

} // namespace

class TestReachWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots, so the variables are set before the first
    // MainWindow exists. Configuration, runtime and state paths taken from them lie in the
    // temporary directory, away from the user's own.
    void initTestCase();
    void verdictColumn_data();
    void verdictColumn();
    void columnHeader();
    void barAfterUpload_data();
    void barAfterUpload();
    void uploadThemAgain_data();
    void uploadThemAgain();
    void showDevicesButton();
    void barKeysAreTheirOwn();
    void checkDevices();
    void checkNeedsANetwork();
    void closedDuringUploadNamesUnreached();

private:
    // The seams capture the Network by reference, so each test declares it before the window;
    // locals are destroyed in reverse order and the window goes first.
    std::unique_ptr<MainWindow> window(Network &network, bool withNetwork = true);
    QTemporaryDir dir;
    int saves = 0;
};

void TestReachWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());
}

std::unique_ptr<MainWindow> TestReachWindow::window(Network &network, bool withNetwork)
{
    MainWindow::Seams seams;
    seams.interfaces = [withNetwork] {
        std::vector<std::pair<QString, QStringList>> interfaces;
        if (withNetwork)
            interfaces.push_back({QStringLiteral("lo:1"), {Prefix + QStringLiteral("1")}});
        return interfaces;
    };
    seams.pause = [](double) {};
    seams.oscSender = [&network] { return std::make_unique<RecordingSender>(network); };
    seams.uploadEngine = [&network] { return std::make_unique<VerdictEngine>(network); };
    // Records the address before probing, so a test can see which devices were asked as soon as
    // the check has started. loopbackOnlyProbe then does the probing and gives the result.
    seams.reachProbe = [&network](kvc::ReachWatch &watch, int id, const QString &address,
                                  QString *reason) {
        network.probed << address;
        return loopbackOnlyProbe(watch, id, address, reason);
    };
    // The file and printer choices are answered at once here and below, since a dialog waiting for
    // a user would hang the test.
    seams.openFileName = [](QWidget *) { return QString(); };
    // Each call gives a new name, saved1.kvc, then saved2.kvc, so one save does not overwrite
    // another within the run.
    seams.saveFileName = [this](QWidget *) {
        return dir.filePath(QStringLiteral("saved%1.kvc").arg(++saves));
    };
    seams.choosePrinter = [](QPrinter *) { return false; };
    auto made = std::make_unique<MainWindow>(seams);
    made->path = dir.filePath(QStringLiteral("reach.kvc"));
    // Every window starts with devices programmed one after the other; tests that want them in
    // parallel set it themselves.
    made->parallel_action->setChecked(false);
    made->editor->setPlainText(Configuration);
    return made;
}

void TestReachWindow::verdictColumn_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip"); // %1: the time the verdict came
    // Device 2 is missing from the verdicts verdictColumn sets up, so this row also covers the
    // engine's default of Reached.
    QTest::newRow("reached")
        << 2 << "reached"
        << "reached at the upload of %1: the device's network answered. This does not say that its "
           "program accepted the records: nothing is read back from it.";
    QTest::newRow("no answer") << 3 << "no answer"
                               << "no answer at the upload of %1: switched off, absent or wrong "
                                  "address? It cannot have received its configuration.";
    QTest::newRow("refused") << 4 << "refused"
                             << "refused at the upload of %1: the device is there, but nothing "
                                "listens on port 12000. It cannot have received its configuration.";
    QTest::newRow("unknown") << 5 << "unknown"
                             << "unknown at the upload of %1: no verdict from the network (a "
                                "routed network, or none in time).";
    // Device 300 is not programmed, so its cell stays empty through the upload. The empty tip
    // makes the test stop before it looks for a time.
    QTest::newRow("no address, no verdict") << 300 << ""
                                            << "";
}

void TestReachWindow::verdictColumn()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    Network network;
    network.verdicts = {{{3, Reach::NoAnswer}, {4, Reach::Refused}, {5, Reach::Unknown}}};
    const auto w = window(network);
    QCOMPARE(std::get<0>(w->verify()), false);
    // Before any upload the column is empty.
    QCOMPARE(cell(*w, id, DeviceTableModel::Network), QString());
    QCOMPARE(cell(*w, id, DeviceTableModel::Network, Qt::ToolTipRole), QString());
    // While the devices are programmed there is no verdict yet.
    QStringList during;
    // Collects the cell's text at every pause; the checks come after the upload.
    network.atPause = [&] { during << cell(*w, id, DeviceTableModel::Network); };
    // A second of margin on each side, as the verdict's time is taken somewhere inside upload().
    const QTime before = QTime::currentTime().addSecs(-1);
    w->upload();
    const QTime after = QTime::currentTime().addSecs(1);
    // Without at least one sample the next check would pass having seen nothing.
    QVERIFY(!during.isEmpty());
    // The pattern matches any text that is not empty, so the filter keeps just the samples where a
    // verdict showed too early, and there must be none.
    QVERIFY2(during.filter(QRegularExpression(".")).isEmpty(), qPrintable(during.join(',')));

    QCOMPARE(cell(*w, id, DeviceTableModel::Network), text);
    const QString shown = cell(*w, id, DeviceTableModel::Network, Qt::ToolTipRole);
    if (tip.isEmpty()) {
        QCOMPARE(shown, QString());
        return;
    }
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral(" of (\\d\\d:\\d\\d:\\d\\d)")).match(shown);
    QVERIFY2(time.hasMatch(), qPrintable(shown));
    const QTime at = QTime::fromString(time.captured(1), QStringLiteral("HH:mm:ss"));
    // The tooltip has whole seconds, so the lower bound is cut to a whole second too. If before is
    // 10:00:04.700 the bound becomes 10:00:04.000, and a tooltip of 10:00:04 still passes.
    QVERIFY(at >= before.addMSecs(-before.msec()) && at <= after);
    // The time found in the tooltip is put into the expected text, so the rest of the wording is
    // compared exactly.
    QCOMPARE(shown, tip.arg(time.captured(1)));
    // The state column still says how the upload went.
    QCOMPARE(cell(*w, id, DeviceTableModel::State), QStringLiteral("done"));
}

void TestReachWindow::columnHeader()
{
    Network network;
    const auto w = window(network);
    w->show_devices();
    const QAbstractItemModel *model = w->devices_dock->view->model();
    QCOMPARE(model->headerData(DeviceTableModel::Network, Qt::Horizontal).toString(),
             QStringLiteral("Network"));
    const QVariant tip = model->headerData(DeviceTableModel::Network, Qt::Horizontal,
                                           Qt::ToolTipRole);
    QCOMPARE(tip.toString(),
             QStringLiteral(
                 "The network's verdict on the device at the last upload or Check "
                 "Devices. \"reached\": the device's network answered, which does not "
                 "say that its program accepted the records (nothing is read back from "
                 "it). \"no answer\": switched off, absent or wrong address? \"refused\": "
                 "the device is there, but nothing listens on port 12000. \"unknown\": "
                 "the network gave no verdict."));
    // Beside the state, and wide enough for its longest word.
    QCOMPARE(DeviceTableModel::Network, DeviceTableModel::State + 1);
    // Measured in the view's own font, so the check holds whatever font the machine uses.
    QVERIFY(w->devices_dock->view->horizontalHeader()->sectionSize(DeviceTableModel::Network)
            >= w->devices_dock->view->fontMetrics().horizontalAdvance(QStringLiteral("no answer")));
}

void TestReachWindow::barAfterUpload_data()
{
    QTest::addColumn<Verdicts>("verdicts");
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<QString>("text"); // empty: no bar
    // This row and the next cover both wordings: "2 devices ... They ... their" and "1 device ...
    // It ... its". NoAnswer and Refused count alike.
    QTest::newRow("no answer and refused")
        << Verdicts{{3, Reach::NoAnswer}, {4, Reach::Refused}} << false
        << "2 devices did not answer: 3 (127.0.80.3), 4 (127.0.80.4). They cannot have received "
           "their configuration.";
    QTest::newRow("one, in parallel")
        << Verdicts{{5, Reach::NoAnswer}} << true
        << "1 device did not answer: 5 (127.0.80.5). It cannot have received its configuration.";
    QTest::newRow("all reached") << Verdicts{} << false << "";
    // An unknown verdict says nothing about whether the device got its messages, so it must not
    // bring up the warning.
    QTest::newRow("unknown is no cause") << Verdicts{{3, Reach::Unknown}} << true << "";
}

void TestReachWindow::barAfterUpload()
{
    QFETCH(Verdicts, verdicts);
    QFETCH(bool, parallel);
    QFETCH(QString, text);
    // The same upload without verdicts, for its console.
    QString console;
    {
        Network quiet;
        // One empty map means every device was reached, the same as giving no verdicts.
        quiet.verdicts = {Verdicts{}};
        const auto w = window(quiet);
        w->parallel_action->setChecked(parallel);
        w->upload();
        console = w->console->toPlainText();
    }
    Network network;
    network.verdicts = {verdicts};
    const auto w = window(network);
    w->parallel_action->setChecked(parallel);
    w->upload();
    w->parallel_action->setChecked(false);

    // The console's lines are the upload's own, whatever the verdicts.
    QCOMPARE(w->console->toPlainText(), console);
    QVERIFY(console.endsWith(QLatin1String("\nUploaded... OK.\n")));
    KMessageWidget *shown = bar(*w, "unreached");
    if (text.isEmpty()) {
        QVERIFY(!shown);
        return;
    }
    QVERIFY(shown);
    QCOMPARE(shown->text(), text);
    QCOMPARE(shown->messageType(), KMessageWidget::Warning);
    // Comparing the texts first also proves both buttons exist; a failure returns here, before
    // barButton's result is used unchecked below.
    QCOMPARE(barButtons(*w, "unreached"), (QStringList{"&Upload Them Again", "Show De&vices"}));
    QCOMPARE(barButton(*w, "unreached", "&Upload Them Again")->shortcut(),
             QKeySequence(QStringLiteral("Alt+U")));
    QCOMPARE(barButton(*w, "unreached", "Show De&vices")->shortcut(),
             QKeySequence(QStringLiteral("Alt+V")));

    // The next upload takes the bar away while it runs, and reaches all.
    QList<bool> during;
    // Sampled at the pauses, because after upload() has returned a bar removed at the start looks
    // the same as one removed at the end. This second upload has no verdicts of its own, so all
    // devices are reached.
    network.atPause = [&] { during << bool(bar(*w, "unreached")); };
    w->upload();
    QVERIFY(!during.isEmpty());
    QVERIFY(!during.contains(true));
    QVERIFY(!bar(*w, "unreached"));
}

void TestReachWindow::uploadThemAgain_data()
{
    QTest::addColumn<bool>("parallel");
    QTest::addColumn<Verdicts>("again"); // the verdicts of the second upload
    QTest::addColumn<QString>("text");   // the bar after it; empty: none
    QTest::newRow("both reached the second time") << false << Verdicts{} << "";
    QTest::newRow("in parallel, one refused again")
        << true << Verdicts{{4, Reach::Refused}}
        << "1 device did not answer: 4 (127.0.80.4). It cannot have received its configuration.";
}

void TestReachWindow::uploadThemAgain()
{
    QFETCH(bool, parallel);
    QFETCH(Verdicts, again);
    QFETCH(QString, text);
    Network network;
    // The first map serves the upload that leaves 3 and 4 unreached, the second the one started
    // from the bar.
    network.verdicts = {{{3, Reach::NoAnswer}, {4, Reach::Refused}}, again};
    const auto w = window(network);
    w->parallel_action->setChecked(parallel);
    w->upload();
    // Devices 2 to 5; 300 has no address to send to.
    QCOMPARE(int(network.received.size()), 4);
    network.received.clear();

    QAction *button = barButton(*w, "unreached", "&Upload Them Again");
    QVERIFY(button);
    // The upload runs inside trigger(), so its results can be checked on the next lines without
    // waiting.
    button->trigger();
    w->parallel_action->setChecked(false);

    // Only the two devices, each with its whole sequence.
    QCOMPARE(network.uploads, 2);
    QCOMPARE(int(network.received.size()), 2);
    for (int id : {3, 4}) {
        QStringList paths;
        // The first word of a recorded message is its OSC path. Four are expected per device:
        // /initprog, two for its records and /endprog.
        for (const QString &message : network.received[Prefix + QString::number(id)])
            paths << message.section(QLatin1Char(' '), 0, 0);
        QCOMPARE(paths.size(), 4);
        QCOMPARE(paths.first(), QStringLiteral("/initprog"));
        QCOMPARE(paths.last(), QStringLiteral("/endprog"));
    }
    // The total is 4, not 5: device 300 is not counted, having no address.
    QCOMPARE(lastConsoleLine(*w),
             QStringLiteral("Programmed 2 of the 4 devices in the configuration."));
    // The bar speaks of this upload now; the dock keeps device 2's verdict
    // from the first.
    KMessageWidget *shown = bar(*w, "unreached");
    QCOMPARE(shown ? shown->text() : QString(), text);
    QCOMPARE(cell(*w, 2, DeviceTableModel::Network), QStringLiteral("reached"));
    QCOMPARE(cell(*w, 3, DeviceTableModel::Network), QStringLiteral("reached"));
    // A device without an entry in the second map is reached by default, so 4 stays "refused" only
    // in the row that says so again.
    QCOMPARE(cell(*w, 4, DeviceTableModel::Network),
             again.count(4) ? QStringLiteral("refused") : QStringLiteral("reached"));
}

void TestReachWindow::showDevicesButton()
{
    Network network;
    // Devices 3 and 5 are not neighbours, so selecting a range of rows would wrongly take in 4 and
    // fail the selection check below.
    network.verdicts = {{{3, Reach::NoAnswer}, {5, Reach::Refused}}};
    const auto w = window(network);
    w->show();
    // Keyboard focus belongs to the active window, so the focus check at the end needs this one to
    // be active first.
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->upload();
    // One after the other the dock stays where it was: hidden.
    QVERIFY(!w->devices_dock->isVisible());
    // Puts the focus somewhere other than the table, so that finding it there later shows the
    // button moved it.
    w->editor->setFocus();

    QAction *button = barButton(*w, "unreached", "Show De&vices");
    QVERIFY(button);
    button->trigger();
    QVERIFY(w->devices_dock->isVisible());
    // The unreached devices chosen, ready for Upload Selected, and the
    // table has the keyboard.
    QCOMPARE(w->devices_dock->selectedIds(), (QList<int>{3, 5}));
    QVERIFY(w->devices_dock->uploadButton->isEnabled());
    // Retried while events are processed, as focus may arrive late. The cast gives both sides the
    // same type, which the comparison needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->devices_dock->view));
    QVERIFY(!bar(*w, "unreached"));
}

void TestReachWindow::barKeysAreTheirOwn()
{
    // The upload's bar under a bar of unsaved text put aside: every button's
    // Alt+letter is its own, none is a menu title's or another bar's
    // (the unsaved text's bars use R, D, T, L, O and I), and Alt+U uploads
    // the unreached devices again.
    Network network;
    network.verdicts = {{{3, Reach::NoAnswer}, {4, Reach::Refused}}};
    const auto w = window(network);
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Makes the text untitled and then types it as a user would, so that file_new finds unsaved
    // work and puts it aside behind the "putaside" bar.
    w->path.clear();
    w->editor->clear();
    QTest::keyClicks(w->editor, QStringLiteral("typed"));
    w->file_new();
    QVERIFY(bar(*w, "putaside"));
    w->editor->setPlainText(Configuration);
    w->upload();
    QVERIFY(bar(*w, "unreached"));
    QVERIFY(bar(*w, "putaside"));

    QList<QKeySequence> taken;
    const QList<QAction *> menus = w->menuBar()->actions();
    for (const QAction *menu : menus)
        taken << QKeySequence::mnemonic(menu->text());
    // Guards the list itself: if a menu is added or removed, this fails and the letters used here
    // have to be looked at again.
    QCOMPARE(taken.size(), 6);
    // Button texts of all the unsaved-text bars, written out because they are not all on screen at
    // once. mnemonic() turns "Res&tore" into Alt+T.
    for (const char *text : {"&Restore", "&Discard", "Res&tore", "Re&load", "Rest&ore", "D&iscard"})
        taken << QKeySequence::mnemonic(QLatin1String(text));
    for (const char *key : {"putaside", "unreached"}) {
        const QList<QAction *> actions = bar(*w, key)->actions();
        for (const QAction *action : actions) {
            QCOMPARE(action->shortcut(), QKeySequence::mnemonic(action->text()));
            // The "putaside" buttons are already in the list above, so testing them against it
            // would fail. Each "unreached" button is added after its check, so the second is
            // compared with the first as well.
            if (QLatin1String(key) == QLatin1String("unreached")) {
                QVERIFY2(!taken.contains(action->shortcut()), qPrintable(action->text()));
                taken << action->shortcut();
            }
        }
    }

    network.received.clear();
    w->editor->setFocus();
    // Sent to the editor, which has the focus, to show that the shortcut works while the user is
    // typing. Two actions sharing Alt+U would be ambiguous to Qt and neither would be triggered.
    QTest::keyClick(w->editor, Qt::Key_U, Qt::AltModifier);
    QCOMPARE(network.uploads, 2);
    QCOMPARE(int(network.received.size()), 2);
    QVERIFY(network.received.count(Prefix + QStringLiteral("3")));
    QVERIFY(network.received.count(Prefix + QStringLiteral("4")));
    QVERIFY(!bar(*w, "unreached"));
    // The other bar is untouched.
    QVERIFY(bar(*w, "putaside"));
}

void TestReachWindow::checkDevices()
{
    // After an upload that left device 3 unreached: Check Devices returns at
    // once, the dock says "checking" while the window goes on, and then every
    // device's verdict; the upload's bar stays beside the check's.
    Network network;
    network.verdicts = {{{3, Reach::NoAnswer}}};
    const auto w = window(network);
    w->upload();
    QVERIFY(bar(*w, "unreached"));
    // Found by its text in the Configure menu, so the test goes through the entry a user would
    // choose.
    QAction *entry = nullptr;
    const QList<QAction *> entries = w->config_menu->actions();
    for (QAction *action : entries) {
        if (action->text() == QLatin1String("Check Devices"))
            entry = action;
    }
    QVERIFY(entry);
    QCOMPARE(entry->parent(), w.get());

    QElapsedTimer clock;
    clock.start();
    entry->trigger();
    // The devices' answers must not be waited for inside trigger(), or the window would freeze for
    // that long.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Probed in order of number, and 300 is left out.
    QCOMPARE(network.probed, (QStringList{"127.0.80.2", "127.0.80.3", "127.0.80.4", "127.0.80.5"}));
    QVERIFY(w->devices_dock->isVisible());
    for (int id : {2, 3, 4, 5}) {
        QCOMPARE(cell(*w, id, DeviceTableModel::Network), QStringLiteral("checking"));
        QCOMPARE(cell(*w, id, DeviceTableModel::Network, Qt::ToolTipRole),
                 QStringLiteral("Check Devices is waiting for the network's answer."));
    }
    QCOMPARE(cell(*w, 300, DeviceTableModel::Network), QString());
    QCOMPARE(w->progresslabel->text(), QStringLiteral("Checking devices..."));
    QVERIFY(!bar(*w, "reachcheck"));
    // A second one waits for the first.
    entry->trigger();
    QCOMPARE(lastConsoleLine(*w),
             QStringLiteral("Busy: Check Devices is still waiting for the network."));
    QCOMPARE(network.probed.size(), 4);

    // Processes events while it waits, which the check needs to finish. The next line is stricter:
    // a bar that came after 4.5 seconds would be found here but fail there, with the time it took.
    QTRY_VERIFY_WITH_TIMEOUT(bar(*w, "reachcheck"), 5000);
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(bar(*w, "reachcheck")->text(),
             QStringLiteral("Check Devices: 4 of 4 devices answered."));
    QCOMPARE(bar(*w, "reachcheck")->messageType(), KMessageWidget::Positive);
    QVERIFY(barButtons(*w, "reachcheck").isEmpty());
    for (int id : {2, 3, 4, 5}) {
        QCOMPARE(cell(*w, id, DeviceTableModel::Network), QStringLiteral("reached"));
        const QString tip = cell(*w, id, DeviceTableModel::Network, Qt::ToolTipRole);
        // The time is matched by its shape alone. The wording must be that of a check, not of an
        // upload, since no configuration was sent.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^reached at the check of \\d\\d:\\d\\d:\\d\\d: the device's network "
                    "answered\\. This does not say that its program runs: a check sends nothing "
                    "to port 12000\\.$"))
                .match(tip)
                .hasMatch(),
            qPrintable(tip));
    }
    QVERIFY(!w->progresslabel->isVisible());
    QVERIFY(bar(*w, "unreached"));
    // Nothing went to the devices' port.
    QCOMPARE(network.uploads, 1);
}

void TestReachWindow::checkNeedsANetwork()
{
    // Without a network prefix, Check Devices says so after Verify, as
    // Upload does, and probes nothing.
    Network network;
    const auto w = window(network, false);
    QVERIFY(w->network.isEmpty());
    w->check_devices();
    QCOMPARE(lastConsoleLine(*w),
             QStringLiteral(
                 "Check Devices not started: no IPv4 network found, so devices have no address."));
    QVERIFY(w->console->toPlainText().contains(QLatin1String("Verified... OK.")));
    QVERIFY(network.probed.isEmpty());
    // Lets events run for a moment, so that a check wrongly started would have time to show its
    // bar.
    QTest::qWait(100);
    QVERIFY(!bar(*w, "reachcheck"));
    w->upload();
    QCOMPARE(lastConsoleLine(*w),
             QStringLiteral(
                 "Upload not started: no IPv4 network found, so devices have no address."));
}

void TestReachWindow::closedDuringUploadNamesUnreached()
{
    // The window closed during the upload goes once it has ended, and says
    // on standard error, with what the devices hold, which were not reached.
    Network network;
    network.verdicts = {{{3, Reach::NoAnswer}, {4, Reach::Refused}}};
    const auto w = window(network);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    bool closed = false;
    network.atPause = [&] {
        // The hook is called at every pause but the window is to be closed once. The upload still
        // has to run to its end after that.
        if (!closed) {
            closed = true;
            w->close();
        }
    };
    QTemporaryFile errors;
    QVERIFY(errors.open());
    // Empties what stdio still holds to the real standard error; otherwise it would land in the
    // file and spoil the startsWith check.
    std::fflush(stderr);
    // Keeps the real standard error for putting back. The redirection is done on the descriptor,
    // so output written past stdio is caught as well.
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    ::dup2(errors.handle(), STDERR_FILENO);
    // No QVERIFY or QCOMPARE between the two dup2 calls: a failing one returns at once and would
    // leave standard error pointing at the file for the rest of the run.
    w->upload();
    // Must come before the descriptor is put back, or buffered lines would go to the real standard
    // error and be missing from the file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QVERIFY(closed);
    QVERIFY(!w->isVisible());
    // The duplicated descriptor shares its file position with errors, so after the writes it
    // stands at the end and has to be moved back before reading.
    errors.seek(0);
    const QString text = QString::fromUtf8(errors.readAll());
    QVERIFY2(text.startsWith(QLatin1String(
                 "korvane-configurator: closed during an upload, once it had ended.\n")),
             qPrintable(text));
    // Between the first line and these comes the report of what the devices hold, which is not
    // compared here. Devices 2 and 5 were reached and so are not in these closing lines.
    QVERIFY2(text.endsWith(QLatin1String(
                 "korvane-configurator: device 3 (127.0.80.3): no answer: switched off, absent or "
                 "wrong address?\n"
                 "korvane-configurator: device 4 (127.0.80.4): refused: the device is there, but "
                 "nothing listens on port 12000\n")),
             qPrintable(text));
}

// Makes a main() that runs the private slots with an application object. The moc file is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestReachWindow)
#include "tst_reach_window.moc"
