// Hands functions from any thread to the thread a QObject lives on. They wait in a queue under
// this object's own lock, so the hand-over is ordered for thread checkers as well as safe; the
// event that wakes the receiving thread carries no data of ours.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class CallQueue : public QObject
{
    Q_OBJECT
public:
    // Lives in owner's thread and is deleted with it.
    explicit CallQueue(QObject* owner);

    // Runs fn on the owner's thread, later, in the order of posting.
    void Post(std::function<void()> fn);

private:
    Q_INVOKABLE void Drain();

    std::mutex m_lock;
    std::deque<std::function<void()>> m_calls;
    bool m_wakePending = false;
};
