// The window in a network namespace of its own, with its real upload process,
// so that the verdicts come from a real kernel: device 3 listens, device 4 is
// there with nothing on port 12000, device 5 has no address. The window is
// offscreen; its interface list is the namespace's 198.51.100.1 only. The
// whole test process enters the "upload" namespace, so that the upload
// process it starts and the window's Check Devices are there too.

#include "netns.h"

#include "devicesdock.h"
#include "devicetablemodel.h"
#include "mainwindow.h"
#include "messagebar.h"
#include "osc.h"
#include "plan.h"
#include "socketsender.h"
#include "uploadchild.h"
#include "uploadprocess.h"
#include "verifier.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Devices 3, 4 and 5, four messages each.
const QString Configuration = QStringLiteral("3<-t1:2@Play\n4->t1:3\n5->t2:3\n");

QStringList hexOf(QUdpSocket &socket, int waitMsecs = 50)
{
    QStringList datagrams;
    while (socket.hasPendingDatagrams() || socket.waitForReadyRead(waitMsecs)) {
        QByteArray bytes(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(bytes.data(), bytes.size());
        datagrams << QString::fromLatin1(bytes.toHex());
    }
    return datagrams;
}

// What device `id` should receive: its plan's datagrams.
QStringList planned(int id)
{
    const kvc::Verification v = kvc::verifyText(Configuration);
    QStringList datagrams;
    for (const kvc::UploadStep &step :
         kvc::devicePlan(id, NetworkNamespaces::prefix(), v.send, v.receive).steps) {
        if (step.kind == kvc::UploadStep::Kind::Send)
            datagrams << QString::fromLatin1(kvc::oscDatagram(step.message).toHex());
    }
    return datagrams;
}

QString cell(const MainWindow &window, int id)
{
    const DeviceTableModel *model = window.devices_dock->model;
    return model->index(model->rowOf(id), DeviceTableModel::Network).data().toString();
}

KMessageWidget *bar(const MainWindow &window, const char *key)
{
    return window.messagebars->shownBar(QLatin1String(key));
}

} // namespace

class TestNetnsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void uploadThemAgain();
    void checkDevices();

private:
    std::unique_ptr<MainWindow> window();
    QString consoleLastLine(const MainWindow &window) const;

    NetworkNamespaces namespaces;
    QTemporaryDir dir;
    int home = -1; // this process's own network namespace
};

void TestNetnsWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    const QString why = namespaces.create();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(namespaces.addDevice(3, &error), qPrintable(error));
    QVERIFY2(namespaces.addDevice(4, &error), qPrintable(error));
    // From here on everything this process and its children send goes out
    // of the namespace's v0, to the devices' namespace and nowhere else.
    home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    QVERIFY(home >= 0);
    const int upload = ::open(QFile::encodeName("/run/netns/" + namespaces.upload).constData(),
                              O_RDONLY | O_CLOEXEC);
    QVERIFY(upload >= 0);
    QCOMPARE(::setns(upload, CLONE_NEWNET), 0);
    ::close(upload);
}

// Every test starts from a kernel that has resolved nothing yet.
void TestNetnsWindow::init()
{
    QVERIFY(NetworkNamespaces::ip({"-n", namespaces.upload, "neigh", "flush", "all"}));
}

void TestNetnsWindow::cleanupTestCase()
{
    if (home >= 0) {
        if (::setns(home, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's own network namespace");
        ::close(home);
        home = -1;
    }
    namespaces.remove();
}

std::unique_ptr<MainWindow> TestNetnsWindow::window()
{
    MainWindow::Seams seams;
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("v0"), {QStringLiteral("198.51.100.1")}}};
    };
    // The real upload process, this build's program, started as the window
    // starts it.
    seams.uploadEngine = [] {
        return std::make_unique<kvc::UploadProcess>(QStringLiteral(KORVANE_PATH),
                                                    QStringList{QString::fromLatin1(
                                                        kvc::UploadChildArgument)});
    };
    seams.reachProbe = [](kvc::ReachWatch &watch, int id, const QString &address, QString *reason) {
        if (!address.startsWith(NetworkNamespaces::prefix()))
            qFatal("refusing to probe %s outside the test's namespaces", qPrintable(address));
        return kvc::sendReachProbe(watch, id, address, reason);
    };
    seams.openFileName = [](QWidget *) { return QString(); };
    seams.saveFileName = [](QWidget *) { return QString(); };
    seams.choosePrinter = [](QPrinter *) { return false; };
    auto made = std::make_unique<MainWindow>(seams);
    made->path = dir.filePath(QStringLiteral("show.kvc"));
    made->parallel_action->setChecked(false);
    made->editor->setPlainText(Configuration);
    return made;
}

QString TestNetnsWindow::consoleLastLine(const MainWindow &window) const
{
    return window.console->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
}

void TestNetnsWindow::uploadThemAgain()
{
    // The upload leaves 4 "refused" and 5 "no answer": the bar names them,
    // and once they are there and listen, Upload Them Again programs those
    // two and no other.
    const auto w = window();
    QCOMPARE(w->network, NetworkNamespaces::prefix());
    const std::unique_ptr<QUdpSocket> device3 = namespaces.deviceSocket(3, 12000);
    QVERIFY(device3);
    w->upload();

    QVERIFY2(w->console->toPlainText().endsWith(QLatin1String("\nUploaded... OK.\n")),
             qPrintable(w->console->toPlainText()));
    KMessageWidget *shown = bar(*w, "unreached");
    QVERIFY(shown);
    QCOMPARE(shown->text(), QStringLiteral("2 devices did not answer: 4 (198.51.100.4), 5 "
                                           "(198.51.100.5). They cannot have received their "
                                           "configuration."));
    QCOMPARE(cell(*w, 3), QStringLiteral("reached"));
    QCOMPARE(cell(*w, 4), QStringLiteral("refused"));
    QCOMPARE(cell(*w, 5), QStringLiteral("no answer"));
    QCOMPARE(hexOf(*device3), planned(3));

    // Device 5 is switched on, and both listen now.
    QString error;
    QVERIFY2(namespaces.addDevice(5, &error), qPrintable(error));
    const std::unique_ptr<QUdpSocket> device4 = namespaces.deviceSocket(4, 12000);
    const std::unique_ptr<QUdpSocket> device5 = namespaces.deviceSocket(5, 12000);
    QVERIFY(device4 && device5);
    QAction *again = nullptr;
    const QList<QAction *> buttons = shown->actions();
    for (QAction *button : buttons) {
        if (button->text() == QLatin1String("&Upload Them Again"))
            again = button;
    }
    QVERIFY(again);
    again->trigger();

    QCOMPARE(consoleLastLine(*w),
             QStringLiteral("Programmed 2 of the 3 devices in the configuration."));
    QCOMPARE(hexOf(*device4), planned(4));
    QCOMPARE(hexOf(*device5), planned(5));
    QCOMPARE(hexOf(*device3, 0), QStringList{});
    QVERIFY(!bar(*w, "unreached"));
    QCOMPARE(cell(*w, 4), QStringLiteral("reached"));
    QCOMPARE(cell(*w, 5), QStringLiteral("reached"));
    QVERIFY2(namespaces.removeDevice(5, &error), qPrintable(error));
}

void TestNetnsWindow::checkDevices()
{
    // Check Devices while the window goes on: 3 and 4 are there (4 answers
    // port unreachable on port 9, which proves it is), 5 has no address.
    // Nothing reaches port 12000.
    const auto w = window();
    const std::unique_ptr<QUdpSocket> device3 = namespaces.deviceSocket(3, 12000);
    const std::unique_ptr<QUdpSocket> device4 = namespaces.deviceSocket(4, 12000);
    QVERIFY(device3 && device4);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);

    QElapsedTimer clock;
    clock.start();
    w->check_devices();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(cell(*w, 5), QStringLiteral("checking"));
    QTRY_VERIFY_WITH_TIMEOUT(bar(*w, "reachcheck"), 6000);
    const qint64 took = clock.elapsed();
    // The kernel gave up on 5 after about 3 s, and the window's event loop
    // turned all along.
    QVERIFY2(took >= 2500 && took < 4500, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= int(took / 50) / 2,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));

    QCOMPARE(bar(*w, "reachcheck")->text(),
             QStringLiteral("Check Devices: 2 of 3 devices answered. Did not answer: 5 "
                            "(198.51.100.5): switched off, absent or wrong address?"));
    QCOMPARE(bar(*w, "reachcheck")->messageType(), KMessageWidget::Warning);
    QVERIFY(w->devices_dock->isVisible());
    QCOMPARE(cell(*w, 3), QStringLiteral("reached"));
    QCOMPARE(cell(*w, 4), QStringLiteral("reached"));
    QCOMPARE(cell(*w, 5), QStringLiteral("no answer"));
    QCOMPARE(hexOf(*device3), QStringList{});
    QCOMPARE(hexOf(*device4, 0), QStringList{});
    QVERIFY(!bar(*w, "unreached"));
}

QTEST_MAIN(TestNetnsWindow)
#include "tst_netns_window.moc"
