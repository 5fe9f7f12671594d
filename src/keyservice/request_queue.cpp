/*
 * Runs posted jobs one at a time on a single thread, in the order posted.
 */
#include "keyservice/request_queue.h"

RequestQueue::RequestQueue() : m_thread([this](std::stop_token stop) { Run(stop); }) {}

RequestQueue::~RequestQueue()
{
    m_thread.request_stop();
    m_thread.join();
    std::deque<Job> left;
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        left.swap(m_jobs);
    }
    // Leftover jobs still run, with the stop already requested, so that each can end its future as
    // cancelled.
    for (Job& job : left) {
        job(m_thread.get_stop_token());
    }
}

void RequestQueue::Post(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_stopped) {
            m_jobs.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    // After the stop the job runs on the poster's thread, outside the lock.
    job(m_thread.get_stop_token());
}

void RequestQueue::Run(std::stop_token stop)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            // Once stopping, queued jobs are left for the destructor to drop.
            if (!m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); }) || stop.stop_requested()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run without the lock, so a job may itself call Post.
        job(stop);
    }
}
