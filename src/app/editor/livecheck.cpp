#include "livecheck.h"

#include "problemsmodel.h"

#include "completion.h"
#include "document.h"
#include "errormessage.h"
#include "linesplit.h"
#include "routes.h"
#include "verifier.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

LiveCheck::LiveCheck(QPlainTextEdit *editor, QTimer *debounce, QObject *parent)
    : QObject(parent), nextSlice(new QTimer(this)), editor(editor), debounce(debounce)
{
    qRegisterMetaType<LiveCheck::Outcome>();
    nextSlice->setSingleShot(true);
    nextSlice->setInterval(0);
    connect(nextSlice, &QTimer::timeout, this, &LiveCheck::copySlice);
    debounce->setSingleShot(true);
    connect(debounce, &QTimer::timeout, this, &LiveCheck::checkNow);
    connect(editor->document(), &QTextDocument::contentsChange, this,
            [this](int, int removed, int added) {
                // Re-applied formats come through here too, with nothing removed or
                // added but what was there; only a real edit restarts the wait.
                if (removed == added && this->editor->document()->revision() == lastRevision)
                    return;
                lastRevision = this->editor->document()->revision();
                ++generation;
                this->debounce->start();
            });
    connect(&watcher, &QFutureWatcher<std::shared_ptr<const Outcome>>::finished, this,
            &LiveCheck::finished);
    // A text being loaded is checked once it is all in, not piece by piece.
    if (auto *code = qobject_cast<CodeEditor *>(editor))
        connect(code, &CodeEditor::loadFinished, this, &LiveCheck::checkNow);
}

namespace {

// A check of a large text keeps its thread busy for seconds. On a machine
// whose processors are all taken (other programs at work), an ordinary
// thread gets its turn beside the window's and keeps typed keys waiting for
// a whole time slice; at a lower priority it runs when the window has
// nothing to do. The checks' threads are their own (checkPool), so the
// priority, which an ordinary user cannot raise again, stays with them.
constexpr int CheckNice = 10;

// Not owned by a check: one still running when its window goes (its
// outcome no longer wanted) holds nothing of the window and is not waited for.
QThreadPool *checkPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

void yieldToTheWindow()
{
#ifdef Q_OS_LINUX
    const auto thread = id_t(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, thread) < CheckNice)
        ::setpriority(PRIO_PROCESS, thread, CheckNice);
#endif
}

// Hands the memory a check has freed back to the system. The allocator
// keeps freed small pieces for later, and a check of a large text frees
// hundreds of megabytes of them (its lines, the problems of the check
// before): kept, they would count as the window's memory until it closes.
void giveBackFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// Where each of `lines` (ascending, counted from 1 as Verify counts) begins
// in `text`, in one pass over it.
std::vector<int> lineStartsOf(const QString &text, const std::vector<kvc::Problem> &problems)
{
    std::vector<int> starts;
    starts.reserve(problems.size());
    const int size = text.size();
    int line = 1;
    int i = 0;
    for (const kvc::Problem &problem : problems) {
        while (line < problem.line && i < size) {
            const char16_t c = text.at(i).unicode();
            if (kvc::isLineBoundary(c)) {
                i += (c == u'\r' && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
                ++line;
            } else {
                ++i;
            }
        }
        starts.push_back(std::min(i, size));
    }
    return starts;
}

// Where each of the editor's blocks begins in `text`, whose blocks end at
// `separator`: U+2029 in a text as copied out of the editor, whatever
// Verify counts as lines; a line feed in one as toPlainText gives it.
std::vector<int> blockStartsOf(const QString &text, QChar separator)
{
    std::vector<int> starts{0};
    const QChar *data = text.constData();
    for (int i = 0; i < text.size(); ++i) {
        if (data[i] == separator)
            starts.push_back(i + 1);
    }
    return starts;
}

} // namespace

LiveCheck::Outcome LiveCheck::check(QString copied, bool withRoutes)
{
    // Where the editor's blocks begin, before the separators go.
    const std::vector<int> blockStarts = blockStartsOf(copied, QChar::ParagraphSeparator);
    // The text as the editor hands it to Verify (line and paragraph
    // separators as line feeds, no-break spaces as spaces), so that line
    // numbers and positions agree with Verify's: made in the copy itself,
    // which is this check's alone, rather than in a second one.
    return checkLines(kvc::editorPlainText(std::move(copied)), blockStarts, withRoutes);
}

LiveCheck::Outcome LiveCheck::checkPlain(QString text, bool withRoutes)
{
    return checkLines(text, blockStartsOf(text, QLatin1Char('\n')), withRoutes);
}

LiveCheck::Outcome LiveCheck::checkLines(const QString &text, const std::vector<int> &blockStarts,
                                         bool withRoutes)
{
    const int copiedSize = text.size();
    Outcome outcome;
    // An empty text is no error while writing.
    if (text.isEmpty())
        return outcome;
    // The routes, when asked for, come from the same resolution as the
    // warnings (a text with an error has none).
    // The warnings' messages held as bytes: the window keeps them for as
    // long as the text stands, and reads them only to show one.
    kvc::ProblemOptions options;
    options.compactWarnings = true;
    if (withRoutes)
        outcome.problems = kvc::findProblems(text, outcome.routes, options);
    else
        outcome.problems = kvc::findProblems(text, options);
    const std::vector<int> lineStarts = lineStartsOf(text, outcome.problems);
    outcome.devices = kvc::documentDevices(text);
    // Each mark on the block that holds its piece's start, as the editor
    // would find it by position (the texts have the same length).
    outcome.marks.reserve(outcome.problems.size());
    for (std::size_t i = 0; i < outcome.problems.size(); ++i) {
        const kvc::Problem &problem = outcome.problems[i];
        const int position = lineStarts[i] + problem.column;
        if (position > copiedSize)
            continue;
        const auto block = std::upper_bound(blockStarts.begin(), blockStarts.end(), position) - 1;
        outcome.marks.push_back({int(block - blockStarts.begin()), position - *block,
                                 problem.length, problem.severity == kvc::Severity::Warning,
                                 int(i)});
    }
    if (!std::is_sorted(outcome.marks.begin(), outcome.marks.end(), CodeEditor::markBefore))
        std::stable_sort(outcome.marks.begin(), outcome.marks.end(), CodeEditor::markBefore);
    for (std::size_t i = 0; i < outcome.problems.size(); ++i) {
        const kvc::Problem &problem = outcome.problems[i];
        if (problem.severity != kvc::Severity::Error || problem.line < 1)
            continue;
        outcome.line = problem.line;
        outcome.position = lineStarts[i];
        outcome.reason = kvc::errorReason(problem.message);
        break;
    }
    return outcome;
}

void LiveCheck::checkNow()
{
    // A text still loading is checked once it is in (loadFinished).
    if (auto *code = qobject_cast<CodeEditor *>(editor); code && code->isLoading())
        return;
    // One check at a time: a text changed meanwhile is checked after it.
    if (watcher.isRunning() || copying) {
        again = true;
        return;
    }
    again = false;
    checkedGeneration = generation;
    QString shared;
    if (textSource && textSource(shared)) {
        startCheck(std::move(shared), true);
        return;
    }
    // Room for the whole text at once: growing it slice by slice would copy
    // all that is already there, a pause of its own on a large text.
    copied = QString();
    copied.reserve(editor->document()->characterCount());
    copiedTo = 0;
    copying = true;
    copySlice();
}

void LiveCheck::checkAtOnce()
{
    QTextDocument *document = editor->document();
    const int end = document->characterCount() - 1;
    if (watcher.isRunning() || copying || end > AtOnceCharacters) {
        checkNow();
        return;
    }
    debounce->stop();
    again = false;
    checkedGeneration = generation;
    QTextCursor cursor(document);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    std::shared_ptr<const Outcome> previous = std::exchange(last, std::make_shared<const Outcome>(
                                                                      check(cursor.selectedText(),
                                                                            withRoutes)));
    emit checked(*last);
    releaseElsewhere(std::move(previous));
}

void LiveCheck::copySlice()
{
    // The document belongs to the window's thread, so its text is copied
    // out there, a slice per turn of the event loop: a large text never
    // holds the window for longer than one slice.
    if (checkedGeneration != generation) {
        // Edited meanwhile: the debounce timer, started by the edit, begins anew.
        copying = false;
        if (again)
            checkNow();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const int end = editor->document()->characterCount() - 1;
    QTextCursor cursor(editor->document());
    while (copiedTo < end && clock.elapsed() < SliceMs) {
        const int to = std::min(end, copiedTo + SliceCharacters);
        cursor.setPosition(copiedTo);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        copied += cursor.selectedText();
        copiedTo = to;
    }
    if (copiedTo < end) {
        nextSlice->start();
        return;
    }
    copying = false;
    startCheck(std::move(copied), false);
    copied = QString();
}

void LiveCheck::startCheck(QString text, bool plain)
{
    // The check before, if its outcome was never handed out, is let go of
    // on the worker too, once this check is done.
    watcher.setFuture(QtConcurrent::run(checkPool(), [text = std::move(text), plain,
                                                      routes = withRoutes,
                                                      before = watcher.future()]() mutable {
        yieldToTheWindow();
        auto outcome = std::make_shared<const Outcome>(plain ? checkPlain(std::move(text), routes)
                                                             : check(std::move(text), routes));
        before = {};
        giveBackFreedMemory();
        return outcome;
    }));
}

void LiveCheck::releaseElsewhere(std::shared_ptr<const Outcome> outcome)
{
    if (outcome)
        QtConcurrent::run([outcome = std::move(outcome)]() mutable {
            outcome.reset();
            giveBackFreedMemory();
        });
}

void LiveCheck::finished()
{
    if (checkedGeneration == generation) {
        std::shared_ptr<const Outcome> previous = std::exchange(last, watcher.result());
        emit checked(*last);
        releaseElsewhere(std::move(previous));
    } else if (again || !debounce->isActive()) {
        checkNow();
    }
}
