// A look at how far a request has come, taken now and then on a thread of its own while the
// request waits for its user (an enrolment's samples, which the key's record keeps in memory).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class ProgressWatch
{
public:
    // How long to wait before the next look; nothing: no more looks.
    using Look = std::function<std::optional<std::chrono::milliseconds>()>;

    // look runs first after `first`, then after each wait it asks for, until it asks for none,
    // stop is set or the watch goes.
    ProgressWatch(Look look, std::chrono::milliseconds first, std::stop_token stop);
    // Waits for a look under way, then ends the watch.
    ~ProgressWatch();
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

private:
    void Run(std::chrono::milliseconds first);

    Look m_look;
    std::stop_source m_stop; // set by the watch's end or by the outer stop
    std::stop_callback<std::function<void()>> m_forward;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::thread m_thread; // last: it starts once the members above exist
};
