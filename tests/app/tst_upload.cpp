#include "loopback.h"
#include "mainwindow.h"
#include "plan.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

using Interfaces = std::vector<std::pair<QString, QStringList>>;

// A loopback network of the tests' own, apart from the one benchmarks use.
const QString Prefix = QStringLiteral("127.0.77.");

const QString WorkedExample = QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n"
                                             "3<-ax:2@Vol");

// An OSC message as a device must receive it, built from the rules of the
// format rather than by the program's encoder: the address and the type tags
// each NUL-ended and padded to 4 bytes, then big-endian int32 arguments.
QString osc(const QByteArray &address, std::initializer_list<int> args)
{
    auto padded = [](QByteArray bytes) {
        bytes.append('\0');
        while (bytes.size() % 4 != 0)
            bytes.append('\0');
        return bytes;
    };
    QByteArray bytes = padded(address) + padded(',' + QByteArray(int(args.size()), 'i'));
    for (int value : args) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((value >> shift) & 0xff));
    }
    return QString::fromLatin1(bytes.toHex());
}

const QString Initprog = osc("/initprog", {0});
const QString Commit = osc("/commit", {0});
const QString Endprog = osc("/endprog", {0});

} // namespace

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
    void closingTheWindowStopsSending();

private:
    // A window on the given interfaces whose uploads only reach loopback,
    // with its document saved in a scratch folder.
    std::unique_ptr<MainWindow> window(const Interfaces &interfaces,
                                       std::function<void(double)> pause = {});
    QTemporaryDir dir;
};

void TestUpload::initTestCase()
{
    QVERIFY(dir.isValid());
}

std::unique_ptr<MainWindow> TestUpload::window(const Interfaces &interfaces,
                                               std::function<void(double)> pause)
{
    MainWindow::Seams seams;
    seams.interfaces = [interfaces] { return interfaces; };
    seams.pause = pause ? std::move(pause) : [](double) {};
    seams.oscSender = [] { return std::make_unique<LoopbackOnlySender>(); };
    seams.openFileName = [](QWidget *) { return QString(); };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.choosePrinter = [](QPrinter *) { return false; };
    auto made = std::make_unique<MainWindow>(seams);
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
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
    QCOMPARE(w->statuslabel->text(), QStringLiteral("NETWORK 192.168.1.0   IP 192.168.1.37    "));
    QCOMPARE(w->ip_menu->title(), QStringLiteral("IP Address (Network)"));
    // After the separator under Upload; a separator and Routes follow it.
    const QList<QAction *> entries = w->config_menu->actions();
    QCOMPARE(entries.at(entries.size() - 3), w->ip_menu->menuAction());
    QCOMPARE(w->ip_menu->actions().size(), 1);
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

    w->ip_action[1]->trigger();
    QVERIFY(!w->ip_action[0]->isChecked());
    QCOMPARE(w->iplocal, QStringLiteral("192.168.1.37"));
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
    QCOMPARE(w->statuslabel->text(), QStringLiteral("NETWORK 192.168.1.0   IP 192.168.1.37    "));

    // Choosing the checked entry again keeps everything as it is.
    w->ip_action[1]->trigger();
    QVERIFY(w->ip_action[1]->isChecked());
    QCOMPARE(w->network, QStringLiteral("192.168.1."));
}

void TestUpload::noAddressFound()
{
    const auto w = window({{QStringLiteral("lo"),
                            {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}},
                           {QStringLiteral("eth0"), {}}});
    QVERIFY(w->isVisible());
    QVERIFY(w->ips.isEmpty());
    QVERIFY(w->statuslabel->text().contains(QLatin1String("no IPv4 network found")));
    QVERIFY(!w->ip_menu->isEnabled());
    QVERIFY(w->ip_action.empty());

    w->editor->setPlainText(QStringLiteral("2->t1:3\n"));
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
    QVERIFY(devices.listen({2, 3, 4}));
    int pauses = 0;
    const auto w = window({{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
                           {QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                          [&pauses](double seconds) {
                              QCOMPARE(seconds, 0.25);
                              ++pauses;
                          });
    QCOMPARE(w->network, Prefix);
    w->editor->setPlainText(WorkedExample);
    w->upload();

    QCOMPARE(w->console->toPlainText(),
             QStringLiteral("Parsing...\n"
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
    QCOMPARE(pauses, 13);
    QCOMPARE(devices.received(2),
             (QStringList{Initprog, osc("/send", {0, 129, 3, 5, 9, 9, 0, 0}), Commit, Endprog}));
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
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.78.3")), kvc::UploadPort));
    MainWindow *w = nullptr;
    int pauses = 0;
    const auto made = window({{QStringLiteral("a"), {QStringLiteral("127.0.77.9")}},
                              {QStringLiteral("b"), {QStringLiteral("127.0.78.9")}}},
                             [&](double) {
                                 if (++pauses == 1)
                                     w->ip_action[1]->trigger();
                             });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n3->t2:5\n"));
    w->upload();
    QVERIFY(w->console->toPlainText().contains(QLatin1String("\n2: 127.0.77.2\n")));
    QVERIFY(w->console->toPlainText().contains(QLatin1String("\n3: 127.0.78.3\n")));
    QCOMPARE(devices.received(2).size(), 4);
    QVERIFY(devices.received(3).isEmpty());
    QVERIFY(other.waitForReadyRead(1000));
    QCOMPARE(other.pendingDatagramSize(), qint64(20));
}

void TestUpload::skippedDevice()
{
    Devices devices(Prefix);
    QVERIFY(devices.listen({5}));
    const auto w = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}});
    w->editor->setPlainText(QStringLiteral("255->t1:5\n5<-t1:255@Stop\n"));
    w->upload();
    const QStringList lines = w->console->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("255: skipped, device IDs are 2-254")),
             qPrintable(w->console->toPlainText()));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Uploaded... OK."));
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
                                 if (++pauses == 1) {
                                     w->upload();
                                     w->verify();
                                 }
                             });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n2->t2:6\n"));
    w->upload();
    const QString console = w->console->toPlainText();
    QCOMPARE(console.count(QLatin1String("Busy: wait until the running Verify or Upload ends.")), 2);
    QCOMPARE(console.count(QLatin1String("Parsing...")), 1);
    QVERIFY(console.endsWith(QLatin1String("\nUploaded... OK.\n")));
    QCOMPARE(devices.received(2),
             (QStringList{Initprog, osc("/send", {0, 1, 5, 5, 0, 0, 0, 0}),
                          osc("/send", {0, 2, 6, 6, 0, 0, 0, 0}), Commit, Endprog}));
    // Once it has ended, the next upload runs.
    w->upload();
    QCOMPARE(devices.received(2).size(), 5);
}

void TestUpload::closingTheWindowStopsSending()
{
    Devices devices(Prefix);
    QVERIFY(devices.listen({2, 3}));
    MainWindow *w = nullptr;
    int pauses = 0;
    const auto made = window({{QStringLiteral("lo:1"), {QStringLiteral("127.0.77.9")}}},
                             [&](double) {
                                 if (++pauses == 2)
                                     w->file_quit();
                             });
    w = made.get();
    w->editor->setPlainText(QStringLiteral("2->t1:5\n3->t1:5\n"));
    w->upload();
    QVERIFY(!w->isVisible());
    // "/initprog" and "/send" went out before the window closed; nothing after.
    QCOMPARE(devices.received(2).size(), 2);
    QVERIFY(devices.received(3).isEmpty());
    QVERIFY(!w->console->toPlainText().contains(QLatin1String("Uploaded")));
}

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
