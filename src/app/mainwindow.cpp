#include "mainwindow.h"

#include "editor/codeeditor.h"

#include "document.h"
#include "pacing.h"
#include "sender.h"
#include "socketsender.h"
#include "uploadchild.h"
#include "uploadengine.h"
#include "uploadprocess.h"

#include "access/paletteicons.h"
#include "closeguard.h"
#include "consolefeed.h"
#include "firstpaint.h"
#include "panesplit.h"
#include "statustexts.h"
#include "windowsize.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString DocumentFilter = QStringLiteral("KVC files (*.kvc)");

// Whatever a test leaves empty is done for real.
MainWindow::Seams withDefaults(MainWindow::Seams seams)
{
    if (!seams.openFileName) {
        seams.openFileName = [](QWidget *parent) {
            return QFileDialog::getOpenFileName(parent, QStringLiteral("Open file"), QString(),
                                                DocumentFilter);
        };
    }
    if (!seams.saveFileName) {
        seams.saveFileName = [](QWidget *parent) {
            return QFileDialog::getSaveFileName(parent, QStringLiteral("Save file"), QString(),
                                                DocumentFilter);
        };
    }
    if (!seams.confirmReplace) {
        seams.confirmReplace = [](QWidget *parent, const QString &path) {
            return QMessageBox::question(parent, QStringLiteral("Save file"),
                                         QStringLiteral(
                                             "%1 already exists.\nDo you want to replace it?")
                                             .arg(kvc::baseName(path)))
                   == QMessageBox::Yes;
        };
    }
    if (!seams.confirmOverwriteWithoutCopy) {
        seams.confirmOverwriteWithoutCopy = [](QWidget *parent, const QString &path) {
            return QMessageBox::question(parent, QStringLiteral("Save file"),
                                         QStringLiteral("No copy of the old text fits anywhere: "
                                                        "overwrite %1 in place anyway?")
                                             .arg(kvc::baseName(path)),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   == QMessageBox::Yes;
        };
    }
    if (!seams.choosePrinter) {
        seams.choosePrinter = [](QPrinter *printer) {
            // No parent: the dialog lives only while it is shown.
            QPrintDialog dialog(printer);
            return dialog.exec() == QDialog::Accepted;
        };
    }
    if (!seams.uploadEngine && !seams.pause && !seams.oscSender) {
        seams.uploadEngine = [] {
            return std::make_unique<kvc::UploadProcess>(QStringLiteral("/proc/self/exe"),
                                                        QStringList{QString::fromLatin1(
                                                            kvc::UploadChildArgument)});
        };
    }
    if (!seams.pause) {
        seams.pause = kvc::pauseProcessingEvents;
    }
    if (!seams.oscSender)
        seams.oscSender = [] { return std::make_unique<kvc::LibloSender>(); };
    if (!seams.reachProbe)
        seams.reachProbe = kvc::sendReachProbe;
    if (!seams.uploadEngine) {
        seams.uploadEngine = [sender = seams.oscSender, pause = seams.pause] {
            return std::make_unique<kvc::InProcessUpload>(sender(), pause);
        };
    }
    // An empty `interfaces` seam is filled by discoverAddresses(), which knows
    // how to ask the system.
    return seams;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : MainWindow(Seams(), parent) {}

MainWindow::MainWindow(Seams seams, QWidget *parent)
    : QMainWindow(parent), seams(withDefaults(std::move(seams)))
{
    // The images are compiled into the same static library as this class;
    // naming their registration here makes every program that links the
    // window carry them. Registering them again is harmless.
    Q_INIT_RESOURCE(img);

    placeWindow();
    createPanes();
    path.clear();
    createSplitter();
    createStatusBar();
    discoverAddresses();
    createFileMenu();
    createEditMenu();
    createConfigureMenu();
    createVocabularyMenus();
    createAboutMenu();
    createToolBar();
    createErrorAids();
    createJournal();
    createAccessAids();
    update_title();
    new CloseGuard(this, [this] { return deferClose(); });
    show();
    // The icon goes to the window manager right after the first paint:
    // decoding the 446-pixel image and handing it to the X server held the
    // window's first picture back by several milliseconds.
    afterFirstPaint(this, [this] { setWindowIcon(QIcon(QStringLiteral(":/img/icon.jpg"))); });
    splitPanes();
}

void MainWindow::placeWindow()
{
    setGeometry(100, 100, 800, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        resize(kvc::startingSize(size(), screen->availableGeometry().size()));
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::createPanes()
{
    editor = new CodeEditor;
    console = new QPlainTextEdit;

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    for (QPlainTextEdit *pane : {editor, console}) {
        pane->setMinimumHeight(100);
        pane->setFont(font);
    }
    console->setReadOnly(true);
    // An upload writes each device's whole tables, lines that may be tens of
    // kilobytes long; the fixed font needs no shaping, and laying such lines
    // out without it takes half the time.
    font.setStyleStrategy(QFont::PreferNoShaping);
    console->setFont(font);
    console->setStyleSheet(
        QStringLiteral("QPlainTextEdit {background-color: black; color: white;}"));
    consolefeed = new ConsoleFeed(console);
}

void MainWindow::createSplitter()
{
    splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(editor);
    splitter->addWidget(console);
    splitter->setChildrenCollapsible(false);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(splitter);
    setCentralWidget(central);
}

void MainWindow::createStatusBar()
{
    status = new QStatusBar;
    setStatusBar(status);
    status->setSizeGripEnabled(false);
    StatusTexts::install(status);

    statuslabel = new QLabel;
    statuslabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statuslabel->setStyleSheet(QStringLiteral("border: 0px;"));
    statuslabel->setFont(QFont(QStringLiteral("Arial"), 9));
    status->addWidget(statuslabel, 1);

    progresslabel = new QLabel;
    progresslabel->setObjectName(QStringLiteral("progresslabel"));
    progresslabel->setFont(statuslabel->font());
    status->addPermanentWidget(progresslabel);
    progresslabel->hide();

    verifyprogress = new QProgressBar;
    verifyprogress->setObjectName(QStringLiteral("verifyprogress"));
    verifyprogress->setRange(0, 100);
    verifyprogress->setMaximumWidth(160);
    // No taller than the status line: even hidden, it counts in the bar's height.
    verifyprogress->setMaximumHeight(statuslabel->sizeHint().height());
    status->addPermanentWidget(verifyprogress);
    verifyprogress->hide();
}

QAction *MainWindow::addMenuEntry(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    // Parented to the window, so the shortcut works wherever the focus is.
    auto *action = new QAction(text, this);
    action->setShortcut(shortcut);
    menu->addAction(action);
    return action;
}

void MainWindow::createAboutMenu()
{
    about_menu = menuBar()->addMenu(QStringLiteral("&About"));
    QAction *entry = addMenuEntry(about_menu, QStringLiteral("About Korvane Configurator..."));
    connect(entry, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::createToolBar()
{
    auto *toolbar = new QToolBar(QStringLiteral("Action"), this);
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    // Actions of their own, without shortcuts: Ctrl+R and Ctrl+U belong to
    // the menu entries. Their icons come tinted from PaletteIcons below;
    // each image is decoded once, there.
    auto *verifyButton = new QAction(QStringLiteral("Verify"), this);
    connect(verifyButton, &QAction::triggered, this, &MainWindow::verify);
    toolbar->addAction(verifyButton);

    auto *uploadButton = new QAction(QStringLiteral("Upload"), this);
    connect(uploadButton, &QAction::triggered, this, &MainWindow::upload);
    toolbar->addAction(uploadButton);

    // Drawn in the toolbar's text colour, so that they read on any theme.
    auto *icons = new PaletteIcons(toolbar);
    icons->add(verifyButton, QStringLiteral(":/img/check_icon.png"));
    icons->add(uploadButton, QStringLiteral(":/img/arrow_icon.png"));
}

void MainWindow::splitPanes()
{
    // Only a shown window knows how tall its panes really are.
    splitter->setSizes(kvc::eightyTwenty(splitter->sizes()));
}

void MainWindow::about()
{
    // Its box waits in an event loop of its own, which would hold a running
    // upload in the middle of a device until the box is closed.
    if (refuseWhileRunning())
        return;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Korvane Configurator"),
                    QStringLiteral("Korvane Configurator\n\n"
                                   "Writes, checks and uploads the routing configuration "
                                   "of a group of Korvane devices.\n"
                                   "Built with Qt %1.\n"
                                   "Made by the Korvane Configurator developers.")
                        .arg(QString::fromLatin1(qVersion())),
                    QMessageBox::Ok);
    box.exec();
}

void MainWindow::consoleWrite(const QString &text)
{
    consolefeed->write(text);
}

void MainWindow::consoleReplace(const QString &text)
{
    // Clearing first leaves the cursor after the new text, where the next
    // line belongs.
    consolefeed->discard();
    console->clear();
    consoleWrite(text);
}

void MainWindow::consoleScroll()
{
    consolefeed->scroll();
}

void MainWindow::processPendingEvents()
{
    QCoreApplication::processEvents();
}

void MainWindow::printerror(const QString &message)
{
    consoleWrite(message + QLatin1Char('\n'));
    consoleScroll();
}
