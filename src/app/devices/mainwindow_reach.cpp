#include "mainwindow.h"

#include "devicesdock.h"
#include "devicetablemodel.h"
#include "messagebar.h"
#include "reachcheck.h"
#include "reachreport.h"

#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// The bars of the network's verdicts: after an upload, and after a check.
// They are apart, so that a check after an upload leaves the offer to upload
// the unreached devices again.
const QString UnreachedBar = QStringLiteral("unreached");
const QString CheckBar = QStringLiteral("reachcheck");

// The upload bar's buttons. Their Alt+letters are those of no other bar's
// button (Restore, Discard, Restore, Reload, Restore, Discard: R, D, T, L, O,
// I) and no menu title (F, E, C, S, A), so that every bar can show at once.
constexpr char UploadAgainButton[] = "&Upload Them Again";
constexpr char ShowDevicesButton[] = "Show De&vices";

// How often Check Devices asks the kernel while it waits, in milliseconds:
// as often as kvc reach does.
constexpr int CheckTick = 20;

const QString NoNetworkCheckText = QStringLiteral(
    "Check Devices not started: no IPv4 network found, so devices have no address.");

} // namespace

void MainWindow::showUploadReach()
{
    std::vector<kvc::ReachWatch::Device> devices = uploadverdicts;
    std::stable_sort(devices.begin(), devices.end(),
                     [](const kvc::ReachWatch::Device &a, const kvc::ReachWatch::Device &b) {
                         return a.id < b.id;
                     });
    const QString text = kvc::unreachedMessage(devices);
    // The bar speaks of the last upload only: one that reached every device
    // takes away what an earlier one said.
    if (text.isEmpty()) {
        messagebars->hideBar(UnreachedBar);
        return;
    }
    QList<int> ids;
    for (const kvc::ReachWatch::Device &device : devices) {
        if (kvc::isUnreached(device.reach))
            ids << device.id;
    }
    messagebars->showBar(UnreachedBar, text, KMessageWidget::Warning,
                         {{QLatin1String(UploadAgainButton), [this, ids] { upload_selected(ids); }},
                          {QLatin1String(ShowDevicesButton), [this, ids] {
                               show_devices();
                               devices_dock->selectIds(ids);
                               devices_dock->view->setFocus(Qt::OtherFocusReason);
                           }}});
}

void MainWindow::check_devices()
{
    if (checktimer) {
        printerror(QStringLiteral("Busy: Check Devices is still waiting for the network."));
        return;
    }
    if (refuseWhileRunning())
        return;
    const auto [error, send, receive, keylist] = verify();
    if (error)
        return;
    if (network.isEmpty()) {
        printerror(NoNetworkCheckText);
        return;
    }

    const auto check = std::make_shared<kvc::ReachCheck>(seams.reachProbe);
    const QString prefix = network;
    check->start(prefix, keylist);
    DevicesDock *dock = devicesDock();
    const QTime began = QTime::currentTime();
    for (const kvc::ReachWatch::Device &device : check->devices())
        dock->model->setReach(device.id, kvc::Reach::Pending, DeviceTableModel::ReachSource::Check,
                              began);
    show_devices();
    messagebars->hideBar(CheckBar);
    if (!uploading)
        showProgress(QStringLiteral("Checking devices..."));

    // The kernel takes up to 3 s to give up on an absent device: the window
    // asks it now and then meanwhile, and goes on.
    checktimer = new QTimer(this);
    connect(checktimer, &QTimer::timeout, this, [this, check, prefix] {
        if (!check->step())
            return;
        checktimer->stop();
        checktimer->deleteLater();
        checktimer = nullptr;
        if (!uploading) {
            progresslabel->hide();
            progresslabel->clear();
        }
        // Verdicts on the addresses of another network would stand beside
        // addresses they are not about.
        if (network != prefix) {
            messagebars->showBar(CheckBar,
                                 QStringLiteral("Check Devices: the network was changed during the "
                                                "check, which is void; check again."),
                                 KMessageWidget::Warning, {});
            return;
        }
        showCheckResult(check->devices(), check->failures());
    });
    checktimer->start(CheckTick);
}

void MainWindow::showCheckResult(const std::vector<kvc::ReachWatch::Device> &devices,
                                 const std::map<int, QString> &failures)
{
    DevicesDock *dock = devicesDock();
    const QTime at = QTime::currentTime();
    for (const kvc::ReachWatch::Device &device : devices)
        dock->model->setReach(device.id, device.reach, DeviceTableModel::ReachSource::Check, at);
    const bool allReached = !devices.empty()
                            && std::all_of(devices.begin(), devices.end(),
                                           [](const kvc::ReachWatch::Device &device) {
                                               return device.reach == kvc::Reach::Reached;
                                           });
    messagebars->showBar(CheckBar, kvc::reachCheckMessage(devices, failures),
                         allReached ? KMessageWidget::Positive : KMessageWidget::Warning, {});
}
