#include "mainwindow.h"

#include "discovery.h"
#include "systeminterfaces.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

void MainWindow::discoverAddresses()
{
    const kvc::InterfaceList interfaces = seams.interfaces ? seams.interfaces()
                                                           : kvc::systemInterfaces();
    ips = kvc::discoverAddresses(interfaces);
    if (ips.isEmpty()) {
        // Without an address the window still comes up; only Upload has
        // nothing to send to, and says so when it is asked.
        iplocal.clear();
        network.clear();
        statuslabel->setText(kvc::noNetworkStatusText());
        return;
    }
    iplocal = ips.first();
    network = kvc::networkPrefix(iplocal);
    statuslabel->setText(kvc::statusLineText(iplocal));
}

void MainWindow::createIpMenu()
{
    ip_menu = config_menu->addMenu(QStringLiteral("IP Address (Network)"));
    ip_action.clear();
    IPGroup = new QActionGroup(this);
    IPGroup->setExclusive(true);
    for (const QString &address : qAsConst(ips)) {
        auto *entry = new QAction(kvc::ipEntryText(address), this);
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, &MainWindow::edit_toggle_ip);
        ip_menu->addAction(entry);
        IPGroup->addAction(entry);
        ip_action.push_back(entry);
    }
    if (ip_action.empty())
        ip_menu->setEnabled(false);
    else
        ip_action.front()->setChecked(true);
}

void MainWindow::edit_toggle_ip()
{
    // The check marks decide, not the entry that fired: the group is
    // exclusive, so the checked entry is the one just chosen.
    for (std::size_t n = 0; n < ip_action.size(); ++n) {
        if (ip_action[n]->isChecked()) {
            iplocal = ips.at(int(n));
            network = kvc::networkPrefix(iplocal);
            statuslabel->setText(kvc::statusLineText(iplocal));
            return;
        }
    }
}
