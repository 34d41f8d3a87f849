#include "mainwindow.h"

// Placeholder until the Edit menu lands.
void MainWindow::createEditMenu() {}
void MainWindow::comment() {}
void MainWindow::create_find_window() {}
void MainWindow::find_text(const QString &) {}
void MainWindow::edit_toggle_wrap() {}
