#pragma once

#include "documents.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kvc::lsp {

// Finds the problems of documents on threads of their own, so that the
// server goes on answering (hover, completion) while a large text is
// checked. Only the newest text of a document is ever checked: a text handed
// over while an older one of the same document waits replaces it, and one
// being checked is given up at once: the check asks all along (between
// pieces of the text, between the steps of the routes and every few hundred
// records, groups or findings within them) and stops at the first answer
// that it is no longer wanted, on a real venue within a millisecond or so;
// meanwhile a second thread takes up the newest text. Work for versions the
// user has typed past is dropped, never queued.
class ProblemWorker
{
public:
    // Called on a worker's thread with the problems of `generation`;
    // `failed` when memory ran out while they were looked for.
    using Done = std::function<void(const QString &uri, quint64 generation,
                                    CheckedProblems problems, bool failed)>;
    // The check of one text, which asks `stop` all along (checkProblems with
    // MaxDiagnostics unless another is given).
    using Check = std::function<CheckedProblems(const QString &text, const StopAsked &stop)>;

    explicit ProblemWorker(Done done, Check check = {});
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
    // What one thread is checking, under `mutex`, and whether to give it up.
    struct Slot {
        QString uri;
        std::atomic<bool> giveUp{false};
    };
    void run(Slot &slot);
    void giveUp(const QString &uri);

    Done done;
    Check checkText;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<QString, Job> waiting;
    std::array<Slot, 2> runs;
    bool stopping = false;
    std::vector<std::thread> threads;
};

} // namespace kvc::lsp
