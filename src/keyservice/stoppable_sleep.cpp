/*
 * Waits on a private condition variable that nobody notifies, so only the timeout or a stop
 * request ends it.
 */
#include "keyservice/stoppable_sleep.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

bool SleepUnlessStopped(const std::stop_token& stop, int milliseconds)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
    return !stop.stop_requested();
}
