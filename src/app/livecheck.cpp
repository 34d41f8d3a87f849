#include "livecheck.h"

#include "errormessage.h"
#include "linesplit.h"
#include "verifier.h"

#include <QPlainTextEdit>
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

LiveCheck::Outcome LiveCheck::check(const QString &text)
{
    Outcome outcome;
    const kvc::Verification result = kvc::verifyText(text);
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
    if (watcher.isRunning()) {
        again = true;
        return;
    }
    again = false;
    checkedGeneration = generation;
    watcher.setFuture(QtConcurrent::run(&LiveCheck::check, editor->toPlainText()));
}

void LiveCheck::finished()
{
    if (checkedGeneration == generation)
        emit checked(watcher.result());
    else if (again || !debounce->isActive())
        checkNow();
}
