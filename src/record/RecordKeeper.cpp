// The keeper's thread takes the file's work in the order it was asked for and
// hands each answer back to the keeper's own thread as an event. The file may
// keep the thread waiting: another copy of the game holding it (at most
// kBusyTimeoutMs), or a file system that hangs for as long as it likes. So the
// UI thread only queues work, and a keeper going away waits for the appends in
// hand no longer than kFinishingMs: a thread still stuck then is left behind,
// holding what it shares, and ends whenever its call returns.

#include "record/RecordKeeper.h"

#include "record/RecordFile.h"

#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace record {

namespace {

/// How long a keeper going away waits for the appends it was given: the
/// wait for another copy's turn and a write's syncs, on a slow disk.
constexpr std::chrono::milliseconds kFinishingMs(2000);

/// What the player is told of an error no one foresaw (memory running out).
QString unexpectedError(bool keeping)
{
    return (keeping ? QStringLiteral("練習の記録を残せませんでした")
                    : QStringLiteral("練習の記録を読めませんでした")) +
        QStringLiteral(": 思いがけないエラーが起きました");
}

} // namespace

struct RecordKeeper::Worker {
    struct Job {
        bool append = false; // a finish to keep, which a keeper going away still writes
        std::function<void()> run;
    };

    /// What the keeper and its thread share; the thread holds it as long as it runs.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake; // work queued, or the keeper going
        std::condition_variable idle; // the queue emptied
        std::deque<Job> jobs;
        bool working = false; // a job in hand
        bool going = false; // the keeper is being destroyed
        QObject *answerTo = nullptr; // the keeper, until it goes

        /// Hands the answer to the keeper's thread, unless the keeper is gone.
        void answer(std::function<void()> call)
        {
            const std::lock_guard lock(mutex);
            if (answerTo != nullptr)
                QMetaObject::invokeMethod(answerTo, std::move(call), Qt::QueuedConnection);
        }
    };

    static void run(const std::shared_ptr<Shared> &shared)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->going || !shared->jobs.empty(); });
                if (shared->jobs.empty())
                    return;
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
                shared->working = true;
            }
            job.run();
            job.run = nullptr; // its callbacks go before the keeper is told the queue is done
            const std::lock_guard lock(shared->mutex);
            shared->working = false;
            if (shared->jobs.empty())
                shared->idle.notify_all();
        }
    }

    void queue(Job job)
    {
        const std::lock_guard lock(shared->mutex);
        if (!thread.joinable())
            thread = std::thread(run, shared);
        shared->jobs.push_back(std::move(job));
        shared->wake.notify_one();
    }

    QString fileName;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread; // started by the first job: a keeper made at start-up costs nothing
};

RecordKeeper::RecordKeeper(QString fileName, QObject *parent)
    : QObject(parent), worker_(std::make_unique<Worker>())
{
    worker_->fileName = std::move(fileName);
    worker_->shared->answerTo = this;
}

RecordKeeper::~RecordKeeper()
{
    bool finished = false;
    {
        std::unique_lock lock(worker_->shared->mutex);
        Worker::Shared &shared = *worker_->shared;
        shared.answerTo = nullptr;
        shared.going = true;
        // No one is left to take a read's answer.
        std::erase_if(shared.jobs, [](const Worker::Job &job) { return !job.append; });
        shared.wake.notify_one();
        finished = shared.idle.wait_for(lock, kFinishingMs,
                                        [&] { return shared.jobs.empty() && !shared.working; });
    }
    if (!worker_->thread.joinable())
        return;
    if (finished)
        worker_->thread.join(); // it ends at once, with nothing left to do
    else
        worker_->thread.detach();
}

void RecordKeeper::keep(const GameRecord &game, std::function<void(const QString &reason)> failed)
{
    const std::shared_ptr<Worker::Shared> shared = worker_->shared;
    worker_->queue({true, [shared, fileName = worker_->fileName, game, failed = std::move(failed)] {
                        QString reason;
                        try {
                            AppendGame(fileName, game);
                            return;
                        } catch (const ERecordError &error) {
                            reason = error.message();
                        } catch (...) {
                            reason = unexpectedError(true);
                        }
                        shared->answer([failed, reason] {
                            if (failed)
                                failed(reason);
                        });
                    }});
}

void RecordKeeper::read(std::function<void(const QList<GameRecord> &games)> done,
                        std::function<void(const QString &reason)> failed)
{
    const std::shared_ptr<Worker::Shared> shared = worker_->shared;
    worker_->queue({false,
                    [shared, fileName = worker_->fileName, done = std::move(done),
                     failed = std::move(failed)] {
                        QString reason;
                        try {
                            QList<GameRecord> games = ReadGames(fileName);
                            shared->answer([done, games = std::move(games)] {
                                if (done)
                                    done(games);
                            });
                            return;
                        } catch (const ERecordError &error) {
                            reason = error.message();
                        } catch (...) {
                            reason = unexpectedError(false);
                        }
                        shared->answer([failed, reason] {
                            if (failed)
                                failed(reason);
                        });
                    }});
}

} // namespace record
