#pragma once

// What the window tests share: a window whose dialogs answer from a script,
// and a few file helpers.

#include "loopback.h"
#include "mainwindow.h"

#include <QFile>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

struct DialogScript {
    // Answers of the Open and Save dialogs in turn; an empty answer cancels,
    // and so does a dialog that finds no answer left.
    QStringList openAnswers;
    QStringList saveAnswers;
    // Answers to "replace the existing file?" in turn; none left means no.
    QList<bool> replaceAnswers;
    QStringList replaceAsked;
    int openAsked = 0;
    int saveAsked = 0;
};

inline std::unique_ptr<MainWindow> makeWindow(DialogScript &script,
                                              MainWindow::Seams seams = MainWindow::Seams())
{
    // A fixed network, so the window never depends on this machine's interfaces.
    seams.interfaces = [] {
        return std::vector<std::pair<QString, QStringList>>{
            {QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
            {QStringLiteral("eth0"), {QStringLiteral("192.168.1.37")}},
        };
    };
    seams.pause = [](double) {};
    // No window test may send beyond loopback, whatever its network.
    if (!seams.oscSender)
        seams.oscSender = [] { return std::make_unique<LoopbackOnlySender>(); };
    if (!seams.reachProbe)
        seams.reachProbe = loopbackOnlyProbe;
    seams.openFileName = [&script](QWidget *) {
        ++script.openAsked;
        return script.openAnswers.isEmpty() ? QString() : script.openAnswers.takeFirst();
    };
    seams.saveFileName = [&script](QWidget *) {
        ++script.saveAsked;
        return script.saveAnswers.isEmpty() ? QString() : script.saveAnswers.takeFirst();
    };
    seams.confirmReplace = [&script](QWidget *, const QString &path) {
        script.replaceAsked << path;
        return script.replaceAnswers.isEmpty() ? false : script.replaceAnswers.takeFirst();
    };
    if (!seams.choosePrinter)
        seams.choosePrinter = [](QPrinter *) { return false; };
    return std::make_unique<MainWindow>(seams);
}

// Texts of the critical boxes the window has opened, oldest first.
inline QStringList criticalTexts(const MainWindow &window)
{
    QStringList texts;
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    for (const QMessageBox *box : boxes) {
        if (box->icon() == QMessageBox::Critical && box->isVisible())
            texts << box->text();
    }
    return texts;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return file.readAll();
}

// A live check timer that only the test fires: `timer` is set to it once the
// window has made it.
inline std::function<QTimer *(QObject *)> testFiredTimer(QTimer *&timer)
{
    return [&timer](QObject *parent) {
        timer = new QTimer(parent);
        timer->setInterval(3600 * 1000);
        return timer;
    };
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// A window with a document opened from `folder`, so that Verify saves it
// without asking for a name; null when the document could not be written.
inline std::unique_ptr<MainWindow> windowWithNamedDocument(const QString &folder,
                                                           DialogScript &script)
{
    const QString path = folder + QStringLiteral("/show.kvc");
    if (!writeBytes(path, "# earlier\n"))
        return nullptr;
    script.openAnswers << path;
    auto window = makeWindow(script);
    window->file_open();
    return window;
}
