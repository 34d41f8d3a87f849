#include "mainwindow.h"

#include "plan.h"
#include "runner.h"
#include "sender.h"

#include <QLabel>

void MainWindow::upload()
{
    if (refuseWhileRunning())
        return;
    // Whatever happens from here on, a close asked for meanwhile is carried
    // out once the upload has ended.
    uploading = true;
    struct Ended {
        MainWindow *window;
        ~Ended()
        {
            window->uploading = false;
            window->progresslabel->hide();
            window->progresslabel->clear();
            if (window->closeWhenUploaded) {
                window->closeWhenUploaded = false;
                window->close();
            }
        }
    } ended{this};

    const auto [error, send, receive, keylist] = verify();
    if (error)
        return;
    const RunningScope scope(running);
    if (network.isEmpty()) {
        printerror(kvc::noNetworkUploadText());
        return;
    }

    const kvc::UploadSize size = kvc::uploadSize(send, receive, keylist);
    if (size.devices > 0) {
        kvc::UploadProgress start;
        start.device = 1;
        start.devices = size.devices;
        start.total = size.messages;
        start.secondsLeft = size.messages * kvc::UploadWait;
        showProgress(kvc::progressText(start));
    }

    const std::unique_ptr<kvc::OscSender> sender = seams.oscSender();
    kvc::UploadHooks hooks;
    // Read at every device's turn: a new choice in the IP submenu applies
    // from the next device on.
    hooks.prefix = [this] { return network; };
    hooks.write = [this](const QString &text) { consoleWrite(text); };
    hooks.scroll = [this] { consoleScroll(); };
    hooks.pause = seams.pause;
    hooks.processEvents = [this] { processPendingEvents(); };
    hooks.progress = [this](const kvc::UploadProgress &progress) {
        showProgress(kvc::progressText(progress));
    };
    // Nothing stops a run once begun: a device left between "/initprog" and
    // "/endprog" is a broken installation. Closing the window waits for the
    // end (deferClose).
    kvc::uploadDevices(send, receive, keylist, *sender, hooks);
}

bool MainWindow::deferClose()
{
    if (!uploading)
        return false;
    if (!closeWhenUploaded) {
        closeWhenUploaded = true;
        printerror(QStringLiteral("The window will close when the upload has ended."));
    }
    return true;
}

void MainWindow::showProgress(const QString &text)
{
    progresslabel->setText(text);
    progresslabel->show();
}
