// One thread that runs jobs one after another, in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class RequestQueue
{
public:
    // A job runs on the queue's thread. Its stop token is set when the queue stops: a job that
    // has not begun then only reports that it was dropped, one that waits gives up.
    using Job = std::function<void(std::stop_token stop)>;

    RequestQueue();
    // Waits for the running job, drops those still queued, joins the thread.
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Queues job behind every job posted before it; once the queue stops, drops it at once.
    void Post(Job job);

    bool OnQueueThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void Run(std::stop_token stop);

    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::deque<Job> m_jobs;
    bool m_stopped = false;
    std::jthread m_thread; // last: it starts once the members above exist
};
