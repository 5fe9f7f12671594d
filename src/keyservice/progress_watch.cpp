/*
 * Runs the look callback on its own thread, sleeping between looks for as long as the last one
 * asked.
 */
#include "keyservice/progress_watch.h"

// If stop is already set, m_forward fires during construction, so m_stop has to be declared before
// it.
ProgressWatch::ProgressWatch(Look look, std::chrono::milliseconds first, std::stop_token stop)
    : m_look(std::move(look)), m_forward(std::move(stop), [this] { m_stop.request_stop(); }),
      m_thread([this, first] { Run(first); })
{}

ProgressWatch::~ProgressWatch()
{
    m_stop.request_stop();
    m_thread.join();
}

void ProgressWatch::Run(std::chrono::milliseconds first)
{
    const std::stop_token stop = m_stop.get_token();
    std::optional<std::chrono::milliseconds> wait = first;
    while (wait) {
        {
            std::unique_lock lock(m_lock);
            // Wakes early only when stopped.
            m_wake.wait_for(lock, stop, *wait, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        wait = m_look();
    }
}
