#include "wait_until.h"

#include <QCoreApplication>

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Without a pending event processEvents returns at once; leave the other threads the core.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
