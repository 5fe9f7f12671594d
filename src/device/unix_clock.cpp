// The system clock, or the one a test put in its place.
#include "device/unix_clock.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex clockLock;
std::function<std::int64_t()> clockOverride;

} // namespace

std::int64_t UnixClockNow()
{
    {
        const std::lock_guard lock(clockLock);
        if (clockOverride) {
            return clockOverride();
        }
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

void SetUnixClock(std::function<std::int64_t()> unixSeconds)
{
    const std::lock_guard lock(clockLock);
    clockOverride = std::move(unixSeconds);
}
