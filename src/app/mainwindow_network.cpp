#include "mainwindow.h"

// Placeholder until address discovery and the IP submenu land.
void MainWindow::discoverAddresses() {}
void MainWindow::createIpMenu() {}
void MainWindow::edit_toggle_ip() {}
