// The short-lived threads a page starts (deferred refreshes, code fetches), all stopped and
// joined before the page goes.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

class WorkerThreads
{
public:
    WorkerThreads() = default;
    ~WorkerThreads() { StopAll(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs work on a new thread; work should return soon after its stop token is set.
    void Start(std::function<void(std::stop_token)> work);
    // Asks every thread to stop and waits for all of them. No thread starts afterwards.
    void StopAll();

private:
    struct Worker
    {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };

    std::mutex m_lock;
    std::list<Worker> m_workers;
    bool m_stopped = false;
};
