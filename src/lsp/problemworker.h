#pragma once

#include "problems.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kvc::lsp {

// Finds the problems of documents on a thread of its own, so that the
// server goes on answering (hover, completion) while a large text is
// checked. Only the newest text of a document is ever checked: a text handed
// over while an older one of the same document waits replaces it, and one
// being checked is given up at its next piece. Work for versions the user
// has already typed past is dropped, never queued.
class ProblemWorker
{
public:
    // Called on the worker's thread with the problems of `generation`;
    // `failed` when memory ran out while they were looked for.
    using Done = std::function<void(const QString &uri, quint64 generation,
                                    std::vector<Problem> problems, bool failed)>;

    explicit ProblemWorker(Done done);
    ~ProblemWorker();
    ProblemWorker(const ProblemWorker &) = delete;
    ProblemWorker &operator=(const ProblemWorker &) = delete;

    void check(const QString &uri, quint64 generation, const QString &text);
    // Gives up whatever waits or runs for `uri`.
    void forget(const QString &uri);

private:
    struct Job {
        quint64 generation = 0;
        QString text;
    };
    void run();

    Done done;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<QString, Job> waiting;
    QString running; // the document being checked, under `mutex`
    std::atomic<bool> giveUp{false};
    bool stopping = false;
    std::thread thread;
};

} // namespace kvc::lsp
