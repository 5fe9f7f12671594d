// What the benchmarks of the GUI thread's blocking share: a watch for the longest time between two
// turns of its event loop, and a way to keep the loop turning until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// The longest time between two turns of the GUI thread's event loop while it is watched.
class StallWatch
{
public:
    StallWatch()
    {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceLast.restart()); });
        m_sinceLast.start();
        m_tick.start();
    }
    qint64 LongestMs() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceLast;
    qint64 m_longest = 0;
};

// Turns the event loop until done() holds, for at most 10 s.
template <typename Done>
void RunEventsUntil(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
