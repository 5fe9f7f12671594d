/*
 * Keeps a list of running threads, dropping finished ones at each start, until a stop closes it
 * for good.
 */
#include "accounts/worker_threads.h"

void WorkerThreads::Start(std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_lock);
    if (m_stopped) {
        return;
    }
    // Threads that have finished are joined here, which does not wait.
    m_workers.remove_if([](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([work = std::move(work), finished](std::stop_token stop) {
        work(stop);
        finished->store(true);
    });
    m_workers.push_back(Worker{std::move(finished), std::move(thread)});
}

void WorkerThreads::StopAll()
{
    // Declared outside the locked block so the joins happen after the lock is released; work that
    // calls Start meanwhile returns instead of deadlocking.
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) {
        worker.thread.request_stop();
    }
    // Joined as the list goes.
}
