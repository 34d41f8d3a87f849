#include "mainwindow.h"

// Placeholder until the upload lands.
void MainWindow::upload() {}
