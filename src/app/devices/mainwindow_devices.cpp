/*
 * Joins the Devices dock to the main window: its menu entries, its creation on first use, the way
 * from a verification into its table and from its selection to an upload. devicesDock() creates
 * the dock and sets devices_dock, so methods that use the pointer directly call it first.
 */
#include "mainwindow.h"

#include "devicesdock.h"
#include "devicetablemodel.h"
#include "verifier.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

namespace {

const QString ParallelKey = QStringLiteral("upload/parallel");

// Returned by value although QSettings cannot be copied: since C++17 the object is built directly
// in the caller.
QSettings settings()
{
    return QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"));
}

} // namespace

void MainWindow::createDevicesActions()
{
    parallel_action = addMenuEntry(config_menu, QStringLiteral("Program Devices in Parallel"));
    parallel_action->setCheckable(true);
    // Set before the connection below, so that restoring the choice does not write it back.
    parallel_action->setChecked(settings().value(ParallelKey, false).toBool());
    connect(parallel_action, &QAction::toggled, this,
            [](bool on) { settings().setValue(ParallelKey, on); });
    connect(addMenuEntry(config_menu, QStringLiteral("Devices")), &QAction::triggered, this,
            &MainWindow::show_devices);
    connect(addMenuEntry(config_menu, QStringLiteral("Check Devices")), &QAction::triggered, this,
            &MainWindow::check_devices);
}

// Built when first needed, like the Routes dock; it stays hidden until asked
// for, or until an upload in parallel begins.
DevicesDock *MainWindow::devicesDock()
{
    if (!devices_dock) {
        devices_dock = new DevicesDock(this);
        addDockWidget(Qt::RightDockWidgetArea, devices_dock);
        devices_dock->hide();
        devices_dock->model->setPrefix(network);
        connect(devices_dock, &DevicesDock::uploadSelected, this, &MainWindow::upload_selected);
        // After edit_toggle_ip, which the entry's own signal runs first.
        if (IPGroup) {
            // With the dock as context, the connection ends when the dock is destroyed.
            connect(IPGroup, &QActionGroup::triggered, devices_dock,
                    [this] { devices_dock->model->setPrefix(network); });
        }
    }
    return devices_dock;
}

void MainWindow::show_devices()
{
    devicesDock()->show();
    devices_dock->raise();
}

void MainWindow::showDevices(const kvc::Verification &verification)
{
    // A failed Verify leaves the table as it was.
    if (verification.error)
        return;
    devicesDock()->model->setDevices(verification.keylist, verification.send, verification.receive);
    // If the network has changed, this clears the verdicts that setDevices carried over.
    devices_dock->model->setPrefix(network);
}

void MainWindow::upload_selected(const QList<int> &ids)
{
    runUpload(&ids);
}
