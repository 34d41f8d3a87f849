#include "livecheck.h"

#include "document.h"
#include "errormessage.h"
#include "linesplit.h"
#include "verifier.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

LiveCheck::LiveCheck(QPlainTextEdit *editor, QTimer *debounce, QObject *parent)
    : QObject(parent), editor(editor), debounce(debounce)
{
    qRegisterMetaType<LiveCheck::Outcome>();
    debounce->setSingleShot(true);
    connect(debounce, &QTimer::timeout, this, &LiveCheck::checkNow);
    connect(editor->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        // Re-applied formats come through here too, with nothing removed or
        // added but what was there; only a real edit restarts the wait.
        if (removed == added && this->editor->document()->revision() == lastRevision)
            return;
        lastRevision = this->editor->document()->revision();
        ++generation;
        this->debounce->start();
    });
    connect(&watcher, &QFutureWatcher<Outcome>::finished, this, &LiveCheck::finished);
}

LiveCheck::Outcome LiveCheck::check(const QString &copied)
{
    // The text as the editor hands it to Verify (line and paragraph
    // separators as line feeds, no-break spaces as spaces), so that line
    // numbers and positions agree with Verify's.
    const QString text = kvc::editorPlainText(copied);
    Outcome outcome;
    // Only where the first error is matters here: no tables are built.
    kvc::TextVerifier verifier(kvc::TextVerifier::Keep::VerdictOnly);
    verifier.add(text);
    const kvc::Verification result = verifier.finish();
    if (!result.error || result.errorLine < 1)
        return outcome;
    outcome.line = result.errorLine;
    outcome.position = kvc::lineStart(text, result.errorLine);
    outcome.reason = kvc::errorReason(result.console.value(result.console.size() - 1));
    return outcome;
}

void LiveCheck::checkNow()
{
    // One check at a time: a text changed meanwhile is checked after it.
    if (watcher.isRunning() || copying) {
        again = true;
        return;
    }
    again = false;
    checkedGeneration = generation;
    // Room for the whole text at once: growing it slice by slice would copy
    // all that is already there, a pause of its own on a large text.
    copied = QString();
    copied.reserve(editor->document()->characterCount());
    copiedTo = 0;
    copying = true;
    copySlice();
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
        QTimer::singleShot(0, this, &LiveCheck::copySlice);
        return;
    }
    copying = false;
    watcher.setFuture(QtConcurrent::run(&LiveCheck::check, std::move(copied)));
    copied = QString();
}

void LiveCheck::finished()
{
    if (checkedGeneration == generation)
        emit checked(watcher.result());
    else if (again || !debounce->isActive())
        checkNow();
}
