// Phase changes and cancellation of a running request.
#include "sim/operation.h"

namespace sim {

// Links a request's worker with the threads around it: cancel sets a flag and wakes the worker's
// wait, and setPhase releases those blocked in waitUntilSettled.
void Operation::cancel()
{
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled.store(true);
        waker = m_waker;
    }
    // Called outside the lock, so that a waker may use this operation without deadlock.
    if (waker) {
        waker();
    }
}

void Operation::setPhase(Phase phase)
{
    {
        std::lock_guard lock(m_mutex);
        m_phase = phase;
    }
    m_settled.notify_all();
}

void Operation::waitUntilSettled() const
{
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return m_phase != Phase::Running; });
}

void Operation::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

} // namespace sim
