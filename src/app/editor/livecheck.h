#pragma once

#include "codeeditor.h"
#include "problems.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kvc {
struct RouteMap;
}

class QPlainTextEdit;
class QTimer;

// Checks the editor's text with Verify's verifier shortly after the user
// stops typing, on a worker thread, and says where the first error is and
// what every problem is. It saves nothing and writes nothing to the console.
class LiveCheck : public QObject
{
    Q_OBJECT

public:
    struct Outcome {
        // Document position where the faulty line begins, or -1 when the
        // text is valid (or empty, which is no error while writing).
        int position = -1;
        int line = 0;   // counted from 1, as Verify counts
        QString reason; // "sensor must be valid"
        // Every error and route warning, in line order; the first error is
        // the one above.
        std::vector<kvc::Problem> problems;
        // Each problem's mark in the editor, in line order: its block and
        // column, and the problem it marks, found on the worker thread with
        // the rest.
        std::vector<CodeEditor::ProblemMark> marks;
        // The device IDs the text names, for completion.
        std::vector<int> devices;
        // The routes of a text without errors, when they were asked for.
        std::shared_ptr<const kvc::RouteMap> routes;
    };

    // `debounce` is the single-shot timer that waits for the typing to stop;
    // the check takes it over (a test hands in one that it fires itself).
    LiveCheck(QPlainTextEdit *editor, QTimer *debounce, QObject *parent = nullptr);

    static constexpr int DebounceMs = 400;

    // Runs a check on the text as it is now. Used by the timer.
    void checkNow();
    // Checks a small text right here on the window's thread and hands the
    // outcome out before returning: a document just opened is drawn with
    // its marks at once, rather than drawn and then drawn again once the
    // typing pause has passed. A large text is checked as checkNow does.
    void checkAtOnce();
    static constexpr int AtOnceCharacters = 128 * 1024;
    bool isChecking() const { return copying || watcher.isRunning(); }

    // Checks a text as copied out of the editor (block separators as U+2029),
    // resolving its routes too when it has no error and `withRoutes` is set.
    static Outcome check(QString copied, bool withRoutes = false);
    // The same for a text as toPlainText gives it, each of whose line feeds
    // ends one of the editor's blocks.
    static Outcome checkPlain(QString text, bool withRoutes = false);

    // Where a check may take the editor's text at once, shared, rather than
    // copy it out of the editor a slice at a time: the source gives the text
    // as checkPlain wants it and true, or false when it has none such (the
    // check then copies). The recovery journal's mirror of the text is one.
    void setTextSource(std::function<bool(QString &text)> source)
    {
        textSource = std::move(source);
    }

    // Whether checks resolve the routes of a valid text (the Routes dock
    // asks for them while it is shown).
    void setResolveRoutes(bool resolve) { withRoutes = resolve; }

    // The outcome last handed out by checked(), shared: whoever keeps its
    // problems keeps this rather than a copy of tens of thousands of them.
    std::shared_ptr<const Outcome> lastOutcome() const { return last; }

    // Lets go of `outcome` on a worker thread: the last reference to tens of
    // thousands of problems and marks takes a while to free.
    static void releaseElsewhere(std::shared_ptr<const Outcome> outcome);

signals:
    // A check has finished on the text that the editor still holds.
    void checked(const LiveCheck::Outcome &outcome);

private:
    void copySlice();
    void startCheck(QString text, bool plain);
    void finished();
    static Outcome checkLines(const QString &text, const std::vector<int> &blockStarts,
                              bool withRoutes);

    std::function<bool(QString &)> textSource;

    static constexpr int SliceMs = 8;
    // Starts the next slice: a timer, so that the window's other timers and
    // events get their turn between two slices.
    QTimer *nextSlice;
    static constexpr int SliceCharacters = 64 * 1024;
    QString copied;
    int copiedTo = 0;
    bool copying = false;

    QPlainTextEdit *editor;
    QTimer *debounce;
    // The outcome is handed over shared: a copy of tens of thousands of
    // problems would hold the window.
    QFutureWatcher<std::shared_ptr<const Outcome>> watcher;
    std::shared_ptr<const Outcome> last;
    // Bumped by every edit: a result for an older text is thrown away.
    quint64 generation = 0;
    quint64 checkedGeneration = 0;
    int lastRevision = 0;
    bool again = false;
    bool withRoutes = false;
};

Q_DECLARE_METATYPE(LiveCheck::Outcome)
