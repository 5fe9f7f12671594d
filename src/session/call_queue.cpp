/*
 * Post() stores functions under the lock and wakes the owner's thread, where Drain() runs them.
 */
#include "session/call_queue.h"

CallQueue::CallQueue(QObject* owner) : QObject(owner) {}

void CallQueue::Post(std::function<void()> fn)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back(std::move(fn));
    // One pending wake-up serves all functions posted before it runs.
    if (!m_wakePending) {
        m_wakePending = true;
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
    }
}

void CallQueue::Drain()
{
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard lock(m_lock);
        calls.swap(m_calls);
        m_wakePending = false;
    }
    // Run without the lock, so that a function may itself call Post(); that one waits for the next
    // Drain().
    for (std::function<void()>& call : calls) {
        call();
    }
}
