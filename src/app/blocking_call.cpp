/*
 * Posts a function to the queue's thread and blocks the caller until it has run or stop is
 * requested. Both sides share one PendingCall, whose lock settles who comes first.
 */
#include "app/blocking_call.h"

#include "session/call_queue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct PendingCall
{
    std::mutex lock;
    std::condition_variable_any finished;
    bool done = false;
    bool abandoned = false;
};

} // namespace

bool CallAndWait(CallQueue& queue, std::function<void()> fn, std::stop_token stop)
{
    // Shared ownership, because the queued lambda may run after the caller has given up and
    // returned.
    auto call = std::make_shared<PendingCall>();
    queue.Post([call, fn = std::move(fn)] {
        {
            std::lock_guard lock(call->lock);
            if (call->abandoned) {
                return;
            }
        }
        fn();
        {
            std::lock_guard lock(call->lock);
            call->done = true;
        }
        call->finished.notify_all();
    });

    std::unique_lock lock(call->lock);
    if (call->finished.wait(lock, stop, [&] { return call->done; })) {
        return true;
    }
    // The lock is held again here, so the lambda either sees this flag and skips fn, or has
    // already begun fn, which then runs to its end.
    call->abandoned = true;
    return false;
}
