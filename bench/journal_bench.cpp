// How long a journal write of a large unsaved text holds the window.
//
//   bench_journal [MEGABYTES] [ROUNDS]     (default 10 MB, 5 rounds)
//
// An editor pane (offscreen unless QT_QPA_PLATFORM says otherwise) holds
// the text; the journal keeper writes it to a journal in a scratch folder
// as the window's does. A 1 ms timer on the window's thread measures the
// longest time the event loop was held from the moment the write was due
// until it was on disk, and, apart, how long taking the text takes from the
// editor and from the mirror the window keeps (its only step on the
// window's thread).

#include "benchlines.h"
#include "journalkeeper.h"
#include "textmirror.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 10;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 5;

    QString text;
    for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
        text += QLatin1String(BenchLines[i % 8]) + QLatin1Char('\n');
    QPlainTextEdit editor;
    // As the window does: the keeper takes the text from a mirror of the
    // editor's document.
    auto *mirror = new TextMirror(editor.document());
    QElapsedTimer load;
    load.start();
    editor.setPlainText(text);
    editor.show();
    QCoreApplication::processEvents();
    std::fprintf(stderr, "%d MB in the editor in %.0f ms\n", megabytes, load.nsecsElapsed() / 1e6);

    QTemporaryDir dir;
    kvc::JournalKeeper keeper(kvc::Journal(dir.path()), [mirror] { return mirror->text(); });
    keeper.setDelay(1);
    QFileInfo written;

    // The floor: the longest the same loop waits over a second in which
    // nothing is written (on a busy machine other programs take the CPU).
    {
        qint64 longest = 0;
        QElapsedTimer sinceTick, clock;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        sinceTick.start();
        clock.start();
        ticker.start();
        while (clock.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("nothing written: window held at most %.1f ms in a second\n", longest / 1e6);
    }

    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer take;
        take.start();
        const QString copy = editor.toPlainText();
        const double editorMs = take.nsecsElapsed() / 1e6;
        take.restart();
        const QString mirrored = mirror->text();
        const double mirrorMs = take.nsecsElapsed() / 1e6;
        if (mirrored != copy)
            std::fprintf(stderr, "the mirror differs from the editor's text\n");

        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        // The edit itself, and the repaint after it, are the editor's work,
        // not the journal's: done before the clock starts.
        editor.insertPlainText(QStringLiteral("x"));
        QCoreApplication::processEvents();
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        ticker.start();
        keeper.edited(true);
        // Written once the entry's file has grown by the new character.
        const qint64 before = written.exists() ? written.size() : -1;
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (written.filePath().isEmpty() && !keeper.currentEntry().isEmpty())
                written.setFile(dir.path() + QLatin1Char('/') + keeper.currentEntry());
            written.refresh();
            if (written.exists() && written.size() != before)
                break;
        }
        ticker.stop();
        std::printf("round %d: %d MB written in %.0f ms; window held at most %.1f ms "
                    "(the text from the editor: %.1f ms, from the mirror: %.3f ms)\n",
                    round, megabytes, total.nsecsElapsed() / 1e6, longest / 1e6, editorMs,
                    mirrorMs);
        std::fflush(stdout);
    }
    return 0;
}
