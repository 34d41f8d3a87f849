/*
 * Runs text checks on background threads, one for each slot, that take jobs from a map holding at
 * most one waiting text per document. A newer text or a forget raises the slot's flag, which the
 * running check polls. The mutex guards the map and the slots' uris, but is not held during a
 * check or the callback.
 */
#include "problemworker.h"

#include "methods.h"

namespace kvc::lsp {

ProblemWorker::ProblemWorker(Done done, Check check)
    : done(std::move(done)), checkText(std::move(check))
{
    if (!checkText) {
        checkText = [](const QString &text, const StopAsked &stop) {
            return checkProblems(text, MaxDiagnostics, stop);
        };
    }
    // Started last, since the threads use `checkText` at once.
    for (Slot &slot : runs)
        threads.emplace_back([this, &slot] { run(slot); });
}

ProblemWorker::~ProblemWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        waiting.clear();
        for (Slot &slot : runs)
            slot.giveUp = true;
    }
    wake.notify_all();
    // Joined without the lock, which the threads need in order to finish.
    for (std::thread &thread : threads)
        thread.join();
}

// Under `mutex`.
void ProblemWorker::giveUp(const QString &uri)
{
    for (Slot &slot : runs) {
        if (slot.uri == uri)
            slot.giveUp = true;
    }
}

void ProblemWorker::check(const QString &uri, quint64 generation, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting[uri] = Job{generation, text};
        // Under the same lock as the new job; otherwise a thread could take that job first and
        // have it given up.
        giveUp(uri);
    }
    wake.notify_one();
}

void ProblemWorker::forget(const QString &uri)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiting.erase(uri);
    giveUp(uri);
}

void ProblemWorker::run(Slot &slot)
{
    for (;;) {
        QString uri;
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            const auto first = waiting.begin();
            uri = first->first;
            job = std::move(first->second);
            waiting.erase(first);
            slot.uri = uri;
            // Cleared while the job is taken, so a later request to give it up is not lost.
            slot.giveUp = false;
        }
        CheckedProblems problems;
        bool failed = false;
        try {
            problems = checkText(job.text,
                                 [&slot] { return slot.giveUp.load(std::memory_order_relaxed); });
        } catch (const std::bad_alloc &) {
            failed = true;
        }
        job.text.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot.uri.clear();
            if (slot.giveUp)
                continue;
        }
        // Called without the lock, so a forget may come just before it: the receiver must compare
        // the generation.
        done(uri, job.generation, std::move(problems), failed);
    }
}

} // namespace kvc::lsp
