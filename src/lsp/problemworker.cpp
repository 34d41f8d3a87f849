#include "problemworker.h"

#include "documents.h"

namespace kvc::lsp {

ProblemWorker::ProblemWorker(Done done) : done(std::move(done)), thread([this] { run(); }) {}

ProblemWorker::~ProblemWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        waiting.clear();
        giveUp = true;
    }
    wake.notify_all();
    thread.join();
}

void ProblemWorker::check(const QString &uri, quint64 generation, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting[uri] = Job{generation, text};
        if (running == uri)
            giveUp = true;
    }
    wake.notify_one();
}

void ProblemWorker::forget(const QString &uri)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiting.erase(uri);
    if (running == uri)
        giveUp = true;
}

void ProblemWorker::run()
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
            running = uri;
            giveUp = false;
        }
        std::vector<Problem> problems;
        bool failed = false;
        try {
            problems = documentProblems(job.text, &giveUp);
        } catch (const std::bad_alloc &) {
            failed = true;
        }
        job.text.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            running.clear();
            if (giveUp)
                continue;
        }
        done(uri, job.generation, std::move(problems), failed);
    }
}

} // namespace kvc::lsp
