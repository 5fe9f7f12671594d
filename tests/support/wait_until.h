// Waiting in tests for what another thread, process or queued event brings about.
#pragma once

#include <chrono>
#include <functional>

// Runs the event loop until `condition` holds or `limit` passes; whether it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

// The same with the limit in milliseconds, the unit Qt's own waits take.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs)
{
    return WaitUntil(condition, std::chrono::milliseconds(limitMs));
}
