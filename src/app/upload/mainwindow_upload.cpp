#include "mainwindow.h"

#include "address.h"
#include "devicelock.h"
#include "devicesdock.h"
#include "deviceselection.h"
#include "devicetablemodel.h"
#include "outcomereport.h"
#include "parallel.h"
#include "plan.h"
#include "reachreport.h"
#include "runner.h"
#include "consolefeed.h"
#include "uploadengine.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTime>

#include <cstdio>

namespace {

// Where an upload stands, in the words of the closing status: "device 2 of 5"
// one after the other, "3 of 5 devices done" in parallel.
QString placeText(const kvc::UploadProgress &progress, bool parallel)
{
    return parallel
               ? QStringLiteral("%1 of %2 devices done").arg(progress.device).arg(progress.devices)
               : QStringLiteral("device %1 of %2").arg(progress.device).arg(progress.devices);
}

} // namespace

void MainWindow::upload()
{
    runUpload(nullptr);
}

void MainWindow::runUpload(const QList<int> *chosen)
{
    if (refuseWhileRunning())
        return;
    // Whatever happens from here on, a close asked for meanwhile is carried
    // out once the upload has ended.
    uploading = true;
    stopasked = false;
    uploadplace.clear();
    uploadwaits.clear();
    uploadprogresstext.clear();
    kvc::UploadOutcome outcome;
    bool sent = false;
    struct Ended {
        MainWindow *window;
        const kvc::UploadOutcome &outcome;
        const bool &sent;
        ~Ended() { window->endUpload(sent ? &outcome : nullptr); }
    } ended{this, outcome, sent};

    const auto [error, send, receive, keylist] = verify();
    if (error)
        return;
    const RunningScope scope(running);
    if (network.isEmpty()) {
        printerror(kvc::noNetworkUploadText());
        return;
    }

    kvc::UploadJob job;
    job.send = send;
    job.receive = receive;
    job.keylist = keylist;
    if (chosen) {
        // The text may have changed since the dock listed its devices.
        std::vector<int> refused;
        job.keylist = kvc::chosenDevices(keylist, std::vector<int>(chosen->begin(), chosen->end()),
                                         &refused);
        if (!refused.empty()) {
            printerror(QStringLiteral("Upload Selected: the configuration does not program "
                                      "device %1; nothing was sent.")
                           .arg(kvc::idListText(refused)));
            return;
        }
    }
    job.parallel = parallel_action->isChecked();
    const bool parallel = job.parallel;
    uploadparallel = parallel;
    const kvc::UploadSize size = kvc::uploadSize(send, receive, job.keylist);
    if (size.devices > 0) {
        kvc::UploadProgress start;
        start.device = parallel ? 0 : 1;
        start.devices = size.devices;
        start.total = size.messages;
        start.secondsLeft = size.messages * kvc::UploadWait;
        showUploadProgress(start);
    }

    const std::unique_ptr<kvc::UploadEngine> engine = seams.uploadEngine();
    activeupload = engine.get();
    if (stopasked)
        engine->requestStop();
    else
        stop_action->setEnabled(true);
    // Tens of megabytes of tables from hundreds of devices at once go into
    // the console a frame at a time.
    kvc::UploadListener listener;
    listener.write = [this](const QString &text) { consolefeed->gather(text); };
    listener.scroll = [this] { consolefeed->gatherScroll(); };
    listener.processEvents = [this] { processPendingEvents(); };
    listener.progress = [this, parallel](const kvc::UploadProgress &progress) {
        uploadplace = placeText(progress, parallel);
        showUploadProgress(progress);
    };
    DevicesDock *dock = devicesDock();
    dock->model->beginUpload(job.keylist);
    dock->setUploading(true);
    if (parallel)
        show_devices();
    // Each device's address as its first message went out: the network
    // may be changed while the devices go one after the other.
    std::map<int, QString> addresses;
    // The bar of the last upload's unreached devices goes while this one
    // runs: its buttons would only be refused meanwhile.
    uploadverdicts.clear();
    showUploadReach();
    listener.device = [this, dock, &addresses](const kvc::DeviceReport &report) {
        if (report.state == kvc::DeviceReport::State::Programming && !addresses.count(report.id))
            addresses[report.id] = kvc::checkedDeviceAddress(network, report.id);
        dock->model->report(report, QTime::currentTime());
        if (report.state != kvc::DeviceReport::State::Programming)
            dock->updateSummary();
        // Another upload has the device: the status line says so until it
        // is free, beside the console, whose lines stay the upload's own.
        if (report.state == kvc::DeviceReport::State::Busy) {
            uploadwaits[report.id] = report.reason;
            showUploadStatus();
        } else if (uploadwaits.erase(report.id) != 0) {
            showUploadStatus();
        }
    };
    listener.reach = [this, dock, &addresses](int id, kvc::Reach reach) {
        dock->model->setReach(id, reach, DeviceTableModel::ReachSource::Upload,
                              QTime::currentTime());
        const auto known = addresses.find(id);
        uploadverdicts.push_back(
            {id, known != addresses.end() ? known->second : kvc::checkedDeviceAddress(network, id),
             reach});
    };
    // The dock's new rows and the window are drawn before the upload
    // process starts, not in one go with its start.
    if (parallel)
        processPendingEvents();
    // Read at every device's turn: a new choice in the IP submenu applies
    // from the next device on.
    outcome = engine->run(
        job, [this] { return network; }, listener);
    activeupload = nullptr;
    sent = true;
    dock->model->endUpload();
    dock->setUploading(false);
    // The closing lines follow the upload's own, which the console may still
    // be taking: they queue behind them (endUpload puts a small rest in at
    // once), so that the upload ends with its last device.
    if (outcome.stopped) {
        consolefeed->gather(QLatin1Char('\n')
                            + kvc::stoppedUploadLines(outcome, parallel).join(QLatin1Char('\n'))
                            + QLatin1Char('\n'));
    }
    if (chosen) {
        consolefeed->gather(
            kvc::programmedOfText(int(outcome.programmed.size()), kvc::programmableDevices(keylist))
            + QLatin1Char('\n'));
    }
    consolefeed->gatherScroll();
    showUploadReach();
}

void MainWindow::upload_stop()
{
    // A second press changes nothing: no device is ever cut short.
    if (!uploading || stopasked)
        return;
    stopasked = true;
    stop_action->setEnabled(false);
    if (activeupload)
        activeupload->requestStop();
    showProgress(
        closeWhenUploaded
            ? QStringLiteral("Closing after the device in progress (%1)...").arg(uploadplace)
            : QStringLiteral("Stopping after the device in progress (%1)...").arg(uploadplace));
}

void MainWindow::showUploadProgress(const kvc::UploadProgress &progress)
{
    if (closeWhenUploaded && stopasked)
        uploadprogresstext =
            QStringLiteral("Closing after the device in progress (%1)...").arg(uploadplace);
    else if (closeWhenUploaded)
        uploadprogresstext = QStringLiteral("Closing after the upload (%1)...").arg(uploadplace);
    else if (stopasked)
        uploadprogresstext =
            QStringLiteral("Stopping after the device in progress (%1)...").arg(uploadplace);
    else if (uploadparallel)
        uploadprogresstext = kvc::parallelProgressText(progress);
    else
        uploadprogresstext = kvc::progressText(progress);
    showUploadStatus();
}

void MainWindow::showUploadStatus()
{
    if (uploadwaits.empty() || stopasked) {
        showProgress(uploadprogresstext);
        return;
    }
    // "Waiting for device 5: another upload is programming 192.168.1.5
    // (kvc upload, process 4242)...", after the progress of the devices
    // that go on meanwhile in parallel.
    const auto first = uploadwaits.begin();
    QString waiting = kvc::waitingText(first->first, first->second);
    if (uploadwaits.size() > 1)
        waiting += QStringLiteral(" (and %1 more devices)").arg(uploadwaits.size() - 1);
    if (uploadparallel && !uploadprogresstext.isEmpty()) {
        showProgress(uploadprogresstext + QStringLiteral("; ") + waiting + QStringLiteral("..."));
        return;
    }
    waiting[0] = waiting.at(0).toUpper();
    showProgress(waiting + QStringLiteral("..."));
}

void MainWindow::endUpload(const kvc::UploadOutcome *outcome)
{
    consolefeed->finishGathering();
    uploading = false;
    activeupload = nullptr;
    stop_action->setEnabled(false);
    progresslabel->hide();
    progresslabel->clear();
    if (!closeWhenUploaded)
        return;
    closeWhenUploaded = false;
    if (outcome) {
        // The window is about to go: whoever closed it learns on standard
        // error what the devices hold.
        QStringList lines;
        lines << (outcome->stopped
                      ? QStringLiteral("korvane-configurator: closed during an upload, which was "
                                       "stopped after the devices in progress.")
                      : QStringLiteral("korvane-configurator: closed during an upload, once it "
                                       "had ended."));
        lines << kvc::outcomeLines(*outcome);
        lines << kvc::unreachedLines(QStringLiteral("korvane-configurator"), uploadverdicts,
                                     kvc::UploadPort);
        std::fputs(qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
    }
    editor->setReadOnly(false);
    close();
}

bool MainWindow::deferClose()
{
    if (!uploading)
        return false;
    if (!closeWhenUploaded) {
        closeWhenUploaded = true;
        // Nothing typed from now on could be kept: the window goes at the end.
        editor->setReadOnly(true);
        printerror(QStringLiteral("The window will close when the upload has ended."));
        showProgress(uploadplace.isEmpty()
                         ? QStringLiteral("Closing after the upload...")
                         : QStringLiteral("Closing after the upload (%1)...").arg(uploadplace));
    } else {
        // Asked again: the user will not wait for the whole upload.
        upload_stop();
    }
    return true;
}

void MainWindow::showProgress(const QString &text)
{
    progresslabel->setText(text);
    progresslabel->show();
}
