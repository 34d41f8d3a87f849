#include "mainwindow.h"

#include "plan.h"
#include "runner.h"
#include "sender.h"

void MainWindow::upload()
{
    if (refuseWhileRunning())
        return;
    const auto [error, send, receive, keylist] = verify();
    if (error)
        return;
    const RunningScope scope(running);
    if (network.isEmpty()) {
        printerror(kvc::noNetworkUploadText());
        return;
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
    // Closing the window during the upload ends it: nothing more is sent
    // once the window is gone.
    hooks.stopped = [this] { return !isVisible(); };
    kvc::uploadDevices(send, receive, keylist, *sender, hooks);
}
