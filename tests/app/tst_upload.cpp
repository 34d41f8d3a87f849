/*
 * Runs uploads from a real MainWindow to sockets listening on loopback addresses and compares the
 * datagrams, the console text and the status bar with expected values. The window's seams replace
 * its dialogs, network list, sender and pause. An upload calls the pause after each message, so a
 * test acts in the middle of an upload by counting pauses and doing its work inside that callback.
 * The window pointer such a callback uses must be set before upload() is called, and the devices
 * must be listening by then.
 */
#include "loopback.h"
#include "mainwindow.h"
#include "pacing.h"
#include "plan.h"
#include "windowharness.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QtTest>

namespace {

using Interfaces = std::vector<std::pair<QString, QStringList>>;

// A loopback network of the tests' own, apart from the one benchmarks use.
const QString Prefix = QStringLiteral("127.0.77.");

// Names its devices in the order 2, 4, 3 and ends without a newline, so its uses also show that
// the upload goes by ascending ID and that saving adds no byte.
const QString WorkedExample = QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n"
                                             "3<-ax:2@Vol");

// An OSC message as a device must receive it, built from the rules of the
// format rather than by the program's encoder: the address and the type tags
// each NUL-ended and padded to 4 bytes, then big-endian int32 arguments.
QString osc(const QByteArray &address, std::initializer_list<int> args)
{
    // The NUL is added before the length is tested, so a text that already fills a multiple of
    // four still grows by four bytes. /initprog has 9 characters and takes 12 bytes.
    auto padded = [](QByteArray bytes) {
        bytes.append('\0');
        while (bytes.size() % 4 != 0)
            bytes.append('\0');
        return bytes;
    };
    // One i in the type tags for each argument, after the leading comma. /initprog with one
    // argument comes to 12 + 4 + 4 = 20 bytes, /send with eight to 8 + 12 + 32 = 52.
    QByteArray bytes = padded(address) + padded(',' + QByteArray(int(args.size()), 'i'));
    for (int value : args) {
        // Highest byte first: 129 becomes 00 00 00 81.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    }
    // Hex text, so that a failed comparison prints readable bytes; it is compared directly with
    // what Devices::received() returns.
    return QString::fromLatin1(bytes.toHex());
}

// These three frame a device's sequence: /initprog opens it, /commit and /endprog end it, and the
// /send or /receive messages go between.
const QString Initprog = osc("/initprog", {0});
const QString Commit = osc("/commit", {0});
const QString Endprog = osc("/endprog", {0});

} // namespace

// The tests build their own window and, where needed, their own devices, so they do not depend on
// each other's order; only the scratch folder is shared.
class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusLineAndSubmenu();
    void choosingAnotherAddress();
    void noAddressFound();
    void workedExample();
    void networkChangedDuringUpload();
    void skippedDevice();
    void secondUploadIsRefused();
    void closingTheWindowFinishesTheUpload_data();
    void closingTheWindowFinishesTheUpload();
    void closingDuringTheVerifyOfAnUpload();
    void stopUpload_data();
    void stopUpload();
    void inputIsHandledDuringAPause();
    void progressBesideTheStatusLine();
    void busyCommandsDuringAnUpload();

private:
    // A window on the given interfaces whose uploads only reach loopback,
    // with its document saved in a scratch folder.
    std::unique_ptr<MainWindow> window(const Interfaces &interfaces,
                                       std::function<void(double)> pause = {});
    // Lives as long as the test object and so outlasts the windows that save into it. Windows from
    // window() share one file name there, and a later Verify overwrites what an earlier one saved.
    QTemporaryDir dir;
};

void TestUpload::initTestCase()
{
    // A failure here keeps the tests from running at all, since their windows save into this
    // folder.
    QVERIFY(dir.isValid());
}

// The constructor already shows the window, as noAddressFound checks. A caller that passes no
// pause gets an empty one, so its upload neither waits nor handles events between messages.
std::unique_ptr<MainWindow> TestUpload::window(const Interfaces &interfaces,
                                               std::function<void(double)> pause)
{
    MainWindow::Seams seams;
    // Captured by copy, because the seam outlives the caller's list, which is often a temporary.
    seams.interfaces = [interfaces] { return interfaces; };
    seams.pause = pause ? std::move(pause) : [](double) {};
    seams.oscSender = [] { return std::make_unique<LoopbackOnlySender>(); };
    seams.reachProbe = loopbackOnlyProbe;
    // An empty name, like the false for the printer below, stands for a cancelled dialog, so no
    // test can hang on one.
    seams.openFileName = [](QWidget *) { return QString(); };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.choosePrinter = [](QPrinter *) { return false; };
    auto made = std::make_unique<MainWindow>(seams);
    // Verify saves the document, and this path gives it a file without asking saveFileName, which
    // returns no name.
    made->path = dir.filePath(QStringLiteral("show.kvc"));
    return made;
}

// The windows below only show and switch their network; they never upload,
// and their sender would refuse anything beyond loopback if they did.
void TestUpload::statusLineAndSubmenu()
{
    const auto w = window({{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
                           {QStringLiteral("eth0"), {QStringLiteral("192.168.1.37")}}});
    QCOMPARE(w->ips, QStringList{QStringLiteral("192.168.1.37")});
    // The address without its last number but with the dot, ready for a device ID to follow:
    // 192.168.1. and 3 make 192.168.1.3. The status line and the menu show a 0 in that place.
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
    QCOMPARE(w->statuslabel->text(), QStringLiteral("NETWORK 192.168.1.0   IP 192.168.1.37    "));
    QCOMPARE(w->ip_menu->title(), QStringLiteral("IP Address (Network)"));
    // After the separator under Upload; a separator and Routes follow it.
    const QList<QAction *> entries = w->config_menu->actions();
    QCOMPARE(entries.at(entries.size() - 3), w->ip_menu->menuAction());
    QCOMPARE(w->ip_menu->actions().size(), 1);
    // QCOMPARE wants both sides of one type, hence the size_t.
    QCOMPARE(w->ip_action.size(), std::size_t(1));
    QCOMPARE(w->ip_action[0]->text(), QStringLiteral("192.168.1.37 (192.168.1.0)"));
    QVERIFY(w->ip_action[0]->isChecked());
    QVERIFY(w->IPGroup->isExclusive());
}

void TestUpload::choosingAnotherAddress()
{
    const auto w = window({{QStringLiteral("eth0"), {QStringLiteral("10.1.2.3")}},
                           {QStringLiteral("wlan0"),
                            {QStringLiteral("192.168.1.37"), QStringLiteral("192.168.2.1")}}});
    QCOMPARE(w->ips, (QStringList{QStringLiteral("10.1.2.3"), QStringLiteral("192.168.1.37")}));
    QCOMPARE(w->network, QStringLiteral("10.1.2."));
    QVERIFY(w->ip_action[0]->isChecked());

    // trigger() acts like a click on the menu entry, so the exclusive group and the code behind
    // the action both run.
    w->ip_action[1]->trigger();
    QVERIFY(!w->ip_action[0]->isChecked());
    QCOMPARE(w->iplocal, QStringLiteral("192.168.1.37"));
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
    QCOMPARE(w->statuslabel->text(), QStringLiteral("NETWORK 192.168.1.0   IP 192.168.1.37    "));

    // Choosing the checked entry again keeps everything as it is.
    w->ip_action[1]->trigger();
    // In an exclusive group, triggering the checked action does not switch it off, so a network
    // stays chosen.
    QVERIFY(w->ip_action[1]->isChecked());
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
}

void TestUpload::noAddressFound()
{
    // Two addresses in 127.0.0. and an interface without any: neither gives a network. Other
    // loopback networks do count, which is what lets the upload tests use 127.0.77.9.
    const auto w = window(
        {{QStringLiteral("lo"), {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}},
         {QStringLiteral("eth0"), {}}});
    QVERIFY(w->isVisible());
    QVERIFY(w->ips.isEmpty());
    QVERIFY(w->statuslabel->text().contains(QLatin1String("no IPv4 network found")));
    QVERIFY(!w->ip_menu->isEnabled());
    QVERIFY(w->ip_action.empty());

    w->editor->setPlainText(QStringLiteral("2->t1:3\n"));
    // Verify still runs and reports first; the upload then ends with an explanation in the console
    // instead of sending.
    w->upload();
    QCOMPARE(w->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n")
                                            + kvc::noNetworkUploadText() + QLatin1Char('\n'));
    // Everything else still works without a network.
    w->editor->setPlainText(QStringLiteral("x"));
    QCOMPARE(std::get<0>(w->verify()), true);
}

void TestUpload::workedExample()
{
    Devices devices(Prefix);
    // Has to come before upload(): a datagram sent to a port where nothing listens is lost and
    // would be missing from received().
    QVERIFY(devices.listen({2, 3, 4}));
    int pauses = 0;
    const auto w = window({{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
                           {QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                          [&pauses](double seconds) {
                              // A failed QCOMPARE returns from the lambda alone, not from the
                              // test. It marks the test as failed and skips the count, while the
                              // upload itself goes on.
                              QCOMPARE(seconds, 0.25);
                              ++pauses;
                          });
    QCOMPARE(w->network, Prefix);
    w->editor->setPlainText(WorkedExample);
    w->upload();

    // The devices come in ascending ID although the text names 4 before 3. In the send line for
    // device 2, 129 is 1 for t1 plus 128 for ax, the range 3-5 gives the pair 3, 5, the single 9
    // the pair 9, 9, and the unused third pair stays 0, 0.
    QCOMPARE(w->console->toPlainText(),
             QStringLiteral(
                 "Parsing...\n"
                 "Verified... OK.\n"
                 "\n"
                 "Uploading...\n"
                 "\n"
                 "2: 127.0.77.2\n"
                 "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}\n"
                 "send: [0, 129, 3, 5, 9, 9, 0, 0]\n"
                 "\n"
                 "3: 127.0.77.3\n"
                 "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}\n"
                 "receive: [0, 2, 0, 0, 127]\n"
                 "receive: [7, 2, 5, 255, 255]\n"
                 "\n"
                 "4: 127.0.77.4\n"
                 "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}\n"
                 "send: [16, 0, 3, 3, 0, 0, 0, 0]\n"
                 "\n"
                 "Uploaded... OK.\n"));
    // Four messages for device 2, five for device 3 with its two receive lines and four for device
    // 4, with one pause after each: 4 + 5 + 4 = 13.
    QCOMPARE(pauses, 13);
    QCOMPARE(devices.received(2),
             (QStringList{Initprog, osc("/send", {0, 129, 3, 5, 9, 9, 0, 0}), Commit, Endprog}));
    // The first number is 0 for t1 and 7 for ax, the bit positions of the 1 and 128 in the send
    // mask. The last two are the limits in brackets, or 255, 255 where the line gives none, as for
    // Vol.
    QCOMPARE(devices.received(3),
             (QStringList{Initprog, osc("/receive", {0, 2, 0, 0, 127}),
                          osc("/receive", {7, 2, 5, 255, 255}), Commit, Endprog}));
    QCOMPARE(devices.received(4),
             (QStringList{Initprog, osc("/send", {16, 0, 3, 3, 0, 0, 0, 0}), Commit, Endprog}));
    // Verify saved the document first.
    QCOMPARE(QFile(w->path).size(), qint64(WorkedExample.size()));
}

void TestUpload::networkChangedDuringUpload()
{
    // The user picks the second address while device 2 is being programmed:
    // device 2 finishes on the old network, device 3 is addressed on the new.
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3}));
    // Devices is built for a single prefix, so the second network needs a socket of its own.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.78.3")), kvc::UploadPort));
    // The pause callback has to exist before the window it acts on. It therefore reads this
    // pointer by reference, and the pointer is filled in once the window is built and before the
    // upload starts. Later tests use the same arrangement.
    MainWindow *w = nullptr;
    int pauses = 0;
    const auto made = window({{QStringLiteral("a"), {QStringLiteral("127.0.77.9")}},
                              {QStringLiteral("b"), {QStringLiteral("127.0.78.9")}}},
                             [&](double) {
                                 // Pause 1 follows the first message to device 2, so three
                                 // messages of that device are still to be sent when the network
                                 // changes.
                                 if (++pauses == 1)
                                     w->ip_action[1]->trigger();
                             });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n3->t2:5\n"));
    w->upload();
    QVERIFY(w->console->toPlainText().contains(QLatin1String("\n2: 127.0.77.2\n")));
    QVERIFY(w->console->toPlainText().contains(QLatin1String("\n3: 127.0.78.3\n")));
    // All four messages reached the old address, so the network is settled once per device and not
    // once per message.
    QCOMPARE(devices.received(2).size(), 4);
    QVERIFY(devices.received(3).isEmpty());
    QVERIFY(other.waitForReadyRead(1000));
    // 20 bytes is the length of /initprog, so device 3 gets its sequence from the very beginning
    // on the new network.
    QCOMPARE(other.pendingDatagramSize(), qint64(20));
}

void TestUpload::skippedDevice()
{
    Devices devices(Prefix);
    QVERIFY(devices.listen({5}));
    const auto w = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}});
    // 255 is refused as a device to program but accepted as the sender in device 5's line, so the
    // skipping goes by whom the messages are for, not by the number turning up in the text.
    w->editor->setPlainText(QStringLiteral("255->t1:5\n5<-t1:255@Stop\n"));
    w->upload();
    const QStringList lines = w->console->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("255: skipped, device IDs are 2-254")),
             qPrintable(w->console->toPlainText()));
    // The console text ends with a newline, which leaves an empty string at the end of the split;
    // the last real line is the one before it.
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Uploaded... OK."));
    // The first 255 is the sender from the text; the two at the end mean that no limits were
    // given.
    QCOMPARE(devices.received(5),
             (QStringList{Initprog, osc("/receive", {0, 255, 2, 255, 255}), Commit, Endprog}));
}

void TestUpload::secondUploadIsRefused()
{
    // Ctrl+U pressed again while the first upload processes its events: the
    // second is refused and the device gets one sequence, not two interleaved.
    Devices devices(Prefix);
    QVERIFY(devices.listen({2}));
    MainWindow *w = nullptr;
    int pauses = 0;
    const auto made = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                             [&](double) {
                                 // Both calls run inside the first upload, on its own stack, and
                                 // have to come back at once, as the outer upload cannot continue
                                 // before they do. Limiting them to one pause gives one refusal
                                 // each.
                                 if (++pauses == 1) {
                                     w->upload();
                                     w->verify();
                                 }
                             });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n2->t2:6\n"));
    w->upload();
    const QString console = w->console->toPlainText();
    QCOMPARE(console.count(QLatin1String("Busy: wait until the running Verify or Upload ends.")),
             2);
    // The refused calls must stop before they parse; a second such line would mean that one of
    // them had started its work after all.
    QCOMPARE(console.count(QLatin1String("Parsing...")), 1);
    QVERIFY(console.endsWith(QLatin1String("\nUploaded... OK.\n")));
    QCOMPARE(devices.received(2),
             (QStringList{Initprog, osc("/send", {0, 1, 5, 5, 0, 0, 0, 0}),
                          osc("/send", {0, 2, 6, 6, 0, 0, 0, 0}), Commit, Endprog}));
    // Once it has ended, the next upload runs.
    w->upload();
    // Five and not ten: received() gives only the messages that came since its last call.
    QCOMPARE(devices.received(2).size(), 5);
}

void TestUpload::closingTheWindowFinishesTheUpload_data()
{
    // Devices 2 and 3 get four messages each; pause n follows message n.
    QTest::addColumn<QString>("how");
    // The pauses at which the window is asked to close; several numbers mean several requests
    // during one upload.
    QTest::addColumn<QList<int>>("closeAtPauses");
    QTest::addColumn<QList<int>>("programmed");
    QTest::newRow("Quit once") << QStringLiteral("quit") << QList<int>{2} << QList<int>{2, 3};
    QTest::newRow("close button once")
        << QStringLiteral("close") << QList<int>{3} << QList<int>{2, 3};
    QTest::newRow("Ctrl+Q twice on device 2")
        << QStringLiteral("ctrl+q") << QList<int>{2, 3} << QList<int>{2};
    // Device 3 is the last one, so stopping after it leaves nothing out and the upload ends as a
    // complete one.
    QTest::newRow("Quit twice, the second on device 3")
        << QStringLiteral("quit") << QList<int>{1, 6} << QList<int>{2, 3};
    // The third request finds the stop already asked for and must change nothing compared with
    // two.
    QTest::newRow("close three times")
        << QStringLiteral("close") << QList<int>{1, 2, 3} << QList<int>{2};
}

void TestUpload::closingTheWindowFinishesTheUpload()
{
    // A first close lets the whole upload run, a second stops it after the
    // device in progress; either way the window stays up, read-only, until
    // the end, says so in the status bar, and no device is cut short.
    QFETCH(QString, how);
    QFETCH(QList<int>, closeAtPauses);
    QFETCH(QList<int>, programmed);
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3}));
    MainWindow *w = nullptr;
    int pauses = 0;
    // One entry per pause, taken before any close in that pause, so the checks after the upload
    // can tell that the window stayed up the whole time.
    QList<bool> visible;
    QStringList statusAfterClose;
    const auto made = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                             [&](double) {
                                 ++pauses;
                                 visible << w->isVisible();
                                 if (!closeAtPauses.contains(pauses))
                                     return;
                                 if (how == QLatin1String("quit")) {
                                     w->file_quit();
                                 } else if (how == QLatin1String("close")) {
                                     w->close();
                                 } else {
                                     QTest::keyClick(w->editor, Qt::Key_Q, Qt::ControlModifier);
                                 }
                                 // Read at once, while the upload stands still, so that the device
                                 // number in the text belongs to this pause.
                                 statusAfterClose << w->progresslabel->text();
                                 // Typing is no longer taken.
                                 QVERIFY(w->editor->isReadOnly());
                                 QTest::keyClicks(w->editor, QStringLiteral("lost"));
                                 QVERIFY(!w->editor->toPlainText().contains(QLatin1String("lost")));
                             });
    w = made.get();
    w->activateWindow();
    // Ctrl+Q is a shortcut, and Qt acts on it only while the window is active.
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->editor->setPlainText(QStringLiteral("2->t1:5\n3->t1:5\n"));
    w->upload();
    // Four pauses per programmed device. A stop that cut device 2 short would give fewer, and one
    // that let device 3 begin would give more.
    QCOMPARE(pauses, 4 * programmed.size());
    QVERIFY(!visible.contains(false));
    QCOMPARE(visible.size(), pauses);
    // The close that was put off has been carried out by the time upload() returns, and the editor
    // is writable again although its window is hidden.
    QVERIFY(!w->isVisible());
    QVERIFY(!w->editor->isReadOnly());
    // Where the upload stood when the close came: device 1 of 2 for pauses
    // 1-4, device 2 for 5-8.
    const QString first = closeAtPauses.first() <= 4 ? QStringLiteral("device 1 of 2")
                                                     : QStringLiteral("device 2 of 2");
    QCOMPARE(statusAfterClose.first(),
             QStringLiteral("Closing after the upload (%1)...").arg(first));
    if (closeAtPauses.size() > 1) {
        const QString second = closeAtPauses.at(1) <= 4 ? QStringLiteral("device 1 of 2")
                                                        : QStringLiteral("device 2 of 2");
        // The second request changes the wording from waiting for the upload to waiting for the
        // device in progress.
        QCOMPARE(statusAfterClose.at(1),
                 QStringLiteral("Closing after the device in progress (%1)...").arg(second));
    }
    const QString console = w->console->toPlainText();
    // Announced once, however many requests follow.
    QCOMPARE(console.count(QLatin1String("The window will close when the upload has ended.")), 1);
    if (programmed.size() == 2) {
        QVERIFY2(console.endsWith(QLatin1String("\nUploaded... OK.\n")), qPrintable(console));
    } else {
        // The rows that end here make their second request before device 2 has had its /endprog,
        // which is why 2 is listed both as programmed and as completed after the stop.
        QVERIFY2(console.endsWith(QLatin1String("\nUpload stopped; the device in progress was "
                                                "finished first.\nprogrammed: 2\n"
                                                "completed after the stop was asked for: 2\n"
                                                "not programmed: 3\n")),
                 qPrintable(console));
    }
    const QStringList whole{Initprog, osc("/send", {0, 1, 5, 5, 0, 0, 0, 0}), Commit, Endprog};
    for (int id : {2, 3})
        QCOMPARE(devices.received(id), programmed.contains(id) ? whole : QStringList());
}

void TestUpload::stopUpload_data()
{
    // Device 2 gets messages 1-4, device 3 messages 5-9, device 4 10-13;
    // pause n follows message n, and 0 stands for the Verify before them.
    QTest::addColumn<QList<int>>("stopAtPauses");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("programmed");
    QTest::addColumn<QString>("notProgrammed");
    QTest::addColumn<QString>("completedAfterStop");
    // No pause comes before the first message, so this row is stopped from the console's text
    // instead, and no device is started at all.
    QTest::newRow("during Verify") << QList<int>{0} << "stop" << QList<int>{} << "2, 3, 4"
                                   << "none";
    QTest::newRow("after /initprog") << QList<int>{1} << "Esc" << QList<int>{2} << "3, 4"
                                     << "2";
    QTest::newRow("after /commit") << QList<int>{3} << "menu" << QList<int>{2} << "3, 4"
                                   << "2";
    // Device 2 had nothing left to send: none was finished after the stop.
    QTest::newRow("after /endprog") << QList<int>{4} << "Esc" << QList<int>{2} << "3, 4"
                                    << "none";
    QTest::newRow("first message of device 3") << QList<int>{5} << "menu" << QList<int>{2, 3} << "4"
                                               << "3";
    // The action is disabled once a stop is taken, so the repeat calls upload_stop() directly and
    // shows that a second request leaves the outcome alone.
    QTest::newRow("twice on device 3") << QList<int>{6, 7} << "stop" << QList<int>{2, 3} << "4"
                                       << "3";
    // The stop at pause 8 ends the upload with device 3, whose last pause is 9. Pause 10 must
    // therefore never come.
    QTest::newRow("Esc twice, the second on device 4")
        << QList<int>{8, 10} << "Esc" << QList<int>{2, 3} << "4"
        << "3";
    // Asked for on the last device, so nothing is left out and the upload closes with its usual
    // line.
    QTest::newRow("last device") << QList<int>{12} << "menu" << QList<int>{2, 3, 4} << ""
                                 << "4";
}

void TestUpload::stopUpload()
{
    QFETCH(QList<int>, stopAtPauses);
    QFETCH(QString, how);
    QFETCH(QList<int>, programmed);
    QFETCH(QString, notProgrammed);
    QFETCH(QString, completedAfterStop);
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3, 4}));
    MainWindow *w = nullptr;
    int pauses = 0;
    QList<bool> enabled;
    // Reads w by reference like the pause callback, so it too can be defined before the window
    // exists.
    const auto stop = [&] {
        if (how == QLatin1String("Esc"))
            QTest::keyClick(w->editor, Qt::Key_Escape);
        else if (how == QLatin1String("menu"))
            w->stop_action->trigger();
        else
            w->upload_stop();
    };
    const auto made = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                             [&](double) {
                                 // Noted before the stop in the same pause, so the pause that
                                 // stops still counts as enabled: with a stop at pause 3, entries
                                 // 0 to 2 are true and the last one is false.
                                 enabled << w->stop_action->isEnabled();
                                 if (stopAtPauses.contains(++pauses))
                                     stop();
                             });
    w = made.get();
    w->activateWindow();
    // Needed for the Esc rows, whose key reaches the action as a shortcut of the active window.
    QVERIFY(QTest::qWaitForWindowActive(w));
    QVERIFY(!w->stop_action->isEnabled());
    QCOMPARE(w->stop_action->text(), QStringLiteral("Stop Upload"));
    QCOMPARE(w->stop_action->shortcut(), QKeySequence(Qt::Key_Escape));
    // Stopping with no upload running does nothing at all.
    w->upload_stop();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n3<-t1:2@Play\n3<-t2:2@Stop\n4->gz:3\n"));
    if (stopAtPauses.contains(0)) {
        // upload() runs Verify itself and calls no pause meanwhile, so the test watches for
        // Verify's closing line and stops as soon as it appears. With w as the context, the
        // connection goes when the window does.
        connect(w->console, &QPlainTextEdit::textChanged, w, [&] {
            if (w->console->toPlainText().endsWith(QLatin1String("Verified... OK.\n")))
                stop();
        });
    }
    w->upload();
    QVERIFY(!w->stop_action->isEnabled());
    // Enabled while the devices are programmed, until the stop is taken.
    for (int i = 0; i < enabled.size(); ++i)
        QCOMPARE(enabled.at(i), !stopAtPauses.contains(0) && i < stopAtPauses.first());

    const QStringList lines = w->console->toPlainText().split(QLatin1Char('\n'));
    // Built the way the console prints it: IDs joined by a comma and a space, or the word none for
    // an empty list.
    const QString programmedText = [&] {
        QStringList ids;
        for (int id : programmed)
            ids << QString::number(id);
        return ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "));
    }();
    if (notProgrammed.isEmpty()) {
        // The stop came during the last device: nothing was left out.
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Uploaded... OK."));
    } else {
        // Four closing lines and the empty string after the final newline.
        QCOMPARE(lines.mid(lines.size() - 5),
                 (QStringList{QStringLiteral(
                                  "Upload stopped; the device in progress was finished first."),
                              QStringLiteral("programmed: ") + programmedText,
                              QStringLiteral("completed after the stop was asked for: ")
                                  + completedAfterStop,
                              QStringLiteral("not programmed: ") + notProgrammed, QString()}));
        // Uploading... does not contain this word, so the check catches only the closing line of a
        // complete upload.
        QVERIFY(!w->console->toPlainText().contains(QLatin1String("Uploaded")));
    }
    // Every device got its whole sequence or nothing at all.
    const QMap<int, int> lengths{{2, 4}, {3, 5}, {4, 4}};
    for (int id : {2, 3, 4}) {
        const QStringList got = devices.received(id);
        QCOMPARE(got.size(), programmed.contains(id) ? lengths[id] : 0);
        if (!got.isEmpty()) {
            // Together with the count, the first and last messages show that the sequence was not
            // cut off at either end.
            QCOMPARE(got.first(), Initprog);
            QCOMPARE(got.last(), Endprog);
        }
    }
    QVERIFY(!w->progresslabel->isVisible());
}

void TestUpload::closingDuringTheVerifyOfAnUpload()
{
    // The close is queued before Upload and handled by its Verify's event
    // processing: the upload still runs to its closing line, then the window
    // closes.
    const auto w = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}});
    // A document with only a comment programs no device and so makes no pause, which leaves Verify
    // as the place where the close is handled.
    w->editor->setPlainText(QStringLiteral("# nothing to send yet\n"));
    // A zero timer fires only when events are processed, so close() is called from inside upload()
    // and not here.
    QTimer::singleShot(0, w.get(), [&w] { w->close(); });
    w->upload();
    QVERIFY(!w->isVisible());
    // The place of the closing notice matters: it stands before Uploading..., so the request was
    // taken first and the upload began all the same.
    QCOMPARE(w->console->toPlainText(),
             QStringLiteral("Parsing...\nVerified... OK.\n"
                            "The window will close when the upload has ended.\n"
                            "\nUploading...\n\nUploaded... OK.\n"));
    // Outside an upload a close goes through at once.
    w->show();
    // close() returns true only if the window really closed, so nothing left over from the earlier
    // upload may put it off.
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
}

void TestUpload::inputIsHandledDuringAPause()
{
    // The real pause, shortened: a key typed into the editor and a repaint
    // asked for during a pause are handled before the pause ends, and no
    // pause is cut short by them.
    Devices devices(Prefix);
    QVERIFY(devices.listen({2}));
    MainWindow *w = nullptr;
    QStringList editorAfterPause;
    QList<double> lengths;
    const auto made =
        window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}}, [&](double seconds) {
            QCOMPARE(seconds, 0.25);
            // postEvent takes ownership of the event, which must be on the heap. The key is only
            // queued here; the x appears once the pause processes events, so a pause that merely
            // slept would leave the text unchanged.
            QCoreApplication::postEvent(w->editor->viewport(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier,
                                                      QStringLiteral("x")));
            // Started after the key is queued, so that only the pause is measured.
            QElapsedTimer clock;
            clock.start();
            // The program's own pause function, given 0.03 s in place of the 0.25 s asked for.
            kvc::pauseProcessingEvents(0.03);
            lengths << clock.nsecsElapsed() * 1e-9;
            editorAfterPause << w->editor->toPlainText();
        });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n"));
    // Each x goes in at the cursor, which has to stand after the newline for the expected texts to
    // come out.
    w->editor->moveCursor(QTextCursor::End);
    w->editor->setFocus();
    w->upload();
    // One more x per pause: each key was handled in the pause that queued it, not saved up for the
    // end.
    QCOMPARE(editorAfterPause,
             (QStringList{"2->t1:5\nx", "2->t1:5\nxx", "2->t1:5\nxxx", "2->t1:5\nxxxx"}));
    for (double length : qAsConst(lengths))
        QVERIFY2(length >= 0.03, qPrintable(QString::number(length)));
    // Typing changes the editor but not the upload, which still sends the four messages of the
    // verified text.
    QCOMPARE(devices.received(2).size(), 4);
}

void TestUpload::progressBesideTheStatusLine()
{
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3, 4}));
    MainWindow *w = nullptr;
    QStringList texts;
    const auto made = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                             [&](double) {
                                 QVERIFY(w->progresslabel->isVisible());
                                 texts << w->progresslabel->text();
                             });
    w = made.get();
    // Kept to show afterwards that the progress was not written over the network line.
    const QString statusLine = w->statuslabel->text();
    QVERIFY(!w->progresslabel->isVisible());
    w->editor->setPlainText(WorkedExample);
    w->upload();

    QCOMPARE(texts.size(), 13);
    // After each message, with its own pause and those of the messages to
    // come still ahead, rounded up to whole seconds.
    QCOMPARE(texts.at(0), QStringLiteral("Device 1 of 3, message 1 of 13, 0:04 left"));
    // Ten pauses are left, this message's own and those of messages 5 to 13: 2.5 seconds, shown as
    // 3. After the first message it is 13 pauses, or 3.25 seconds, shown as 4.
    QCOMPARE(texts.at(3), QStringLiteral("Device 1 of 3, message 4 of 13, 0:03 left"));
    QCOMPARE(texts.at(4), QStringLiteral("Device 2 of 3, message 5 of 13, 0:03 left"));
    // Four pauses make exactly one second, and a whole number is not rounded up further.
    QCOMPARE(texts.at(9), QStringLiteral("Device 3 of 3, message 10 of 13, 0:01 left"));
    // The last quarter of a second still reads 0:01, not 0:00.
    QCOMPARE(texts.at(12), QStringLiteral("Device 3 of 3, message 13 of 13, 0:01 left"));
    QVERIFY(!w->progresslabel->isVisible());
    QCOMPARE(w->statuslabel->text(), statusLine);
    // A widget of its own in the status bar, beside the status line.
    const QList<QLabel *> labels = w->status->findChildren<QLabel *>();
    QVERIFY(labels.contains(w->progresslabel));
    QVERIFY(labels.contains(w->statuslabel));
    QVERIFY(w->progresslabel != w->statuslabel);
    // The console is the upload's own text, as before.
    QVERIFY(w->console->toPlainText().endsWith(QLatin1String("\n\nUploaded... OK.\n")));
    QVERIFY(!w->console->toPlainText().contains(QLatin1String("Device 1 of 3")));
}

void TestUpload::busyCommandsDuringAnUpload()
{
    // Print and About are refused like Verify and Upload (their dialogs would
    // hold the upload up); New, Open, Save and editing
    // go through, and the upload goes on with the tables of its own Verify.
    Devices devices(Prefix);
    QVERIFY(devices.listen({2}));
    MainWindow *w = nullptr;
    int pauses = 0;
    int printers = 0;
    const QString opened = dir.filePath(QStringLiteral("other.kvc"));
    QVERIFY(writeBytes(opened, "9->t1:2\n"));
    // Filled in by hand instead of through window(), because here the Open dialog has to return a
    // file and the printer dialog has to count its calls.
    MainWindow::Seams seams;
    seams.interfaces = [] {
        return Interfaces{{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}};
    };
    seams.oscSender = [] { return std::make_unique<LoopbackOnlySender>(); };
    seams.reachProbe = loopbackOnlyProbe;
    seams.openFileName = [&](QWidget *) { return opened; };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.choosePrinter = [&](QPrinter *) {
        // Counts how often the dialog would have come up; the false after it stands for
        // cancelling.
        ++printers;
        return false;
    };
    seams.pause = [&](double) {
        // The upload has six messages and so six pauses: /initprog, three /send, /commit and
        // /endprog. The first four pauses try commands, the last two do nothing.
        switch (++pauses) {
        case 1:
            w->file_print();
            w->about();
            break;
        case 2:
            // The editor now holds a document for device 9, while the upload has to go on sending
            // to device 2.
            w->file_open();
            break;
        case 3:
            w->file_new();
            break;
        case 4:
            // Set by hand so that Save has a file to write, since saveFileName returns no name.
            w->path = opened;
            w->editor->setPlainText(QStringLiteral("9->t1:2\n3->t1:2"));
            w->file_save();
            break;
        }
    };
    auto made = std::make_unique<MainWindow>(seams);
    w = made.get();
    w->path = dir.filePath(QStringLiteral("busy.kvc"));
    w->editor->setPlainText(QStringLiteral("2->t1:5\n2->t2:5\n2->t3:5\n"));
    QString afterOpen;
    int busyLines = 0;
    // The traces of Print, About and Open have to be caught while they are there, because New
    // empties the console at pause 3. afterOpen keeps the first change during pause 2, busyLines
    // the latest count during pause 1.
    connect(w->console, &QPlainTextEdit::textChanged, w, [&] {
        if (pauses == 1)
            busyLines = w->console->toPlainText().count(QLatin1String("Busy: "));
        if (pauses == 2 && afterOpen.isEmpty())
            afterOpen = w->console->toPlainText();
    });
    w->upload();
    QCOMPARE(printers, 0);
    QVERIFY2(afterOpen.contains(QLatin1String("other.kvc")), qPrintable(afterOpen));
    // One refusal for Print and one for About.
    QCOMPARE(busyLines, 2);
    // Save wrote the editor's text of that moment, not the text being uploaded.
    QCOMPARE(fileBytes(opened), QByteArray("9->t1:2\n3->t1:2"));
    // New cleared the console; the upload's lines after it are there.
    QCOMPARE(w->console->toPlainText(),
             QStringLiteral("send: [0, 4, 5, 5, 0, 0, 0, 0]\n\nUploaded... OK.\n"));
    // The masks 1, 2 and 4 belong to t1, t2 and t3 of the verified text; neither the file opened
    // at pause 2 nor the text set at pause 4 shows up in them.
    QCOMPARE(devices.received(2),
             (QStringList{Initprog, osc("/send", {0, 1, 5, 5, 0, 0, 0, 0}),
                          osc("/send", {0, 2, 5, 5, 0, 0, 0, 0}),
                          osc("/send", {0, 4, 5, 5, 0, 0, 0, 0}), Commit, Endprog}));
    // The upload has ended, so the same command now reaches the dialog.
    w->file_print();
    QCOMPARE(printers, 1);
}

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
