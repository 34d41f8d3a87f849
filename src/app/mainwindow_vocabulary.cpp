#include "mainwindow.h"

// Placeholder until the Sensors and Actions menus land.
void MainWindow::createVocabularyMenus() {}
void MainWindow::sensors(QAction *) {}
void MainWindow::actions(QAction *) {}
