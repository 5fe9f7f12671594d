/*
 * Gives the time in whole Unix seconds. Set swaps the source for UnixSeconds and for the TOTP code
 * alike, so both follow one clock; with an empty function UnixSeconds reads the system clock.
 */
#include "app_clock.h"

#include "totp_store.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex clockLock;
std::function<std::int64_t()> clockSource;

} // namespace

namespace AppClock {

std::int64_t UnixSeconds()
{
    {
        std::lock_guard lock(clockLock);
        if (clockSource) {
            // Runs with clockLock held, so the source must not call UnixSeconds or Set itself: the
            // mutex is not recursive.
            return clockSource();
        }
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

void Set(std::function<std::int64_t()> unixSeconds)
{
    {
        std::lock_guard lock(clockLock);
        clockSource = unixSeconds;
    }
    SetTotpClock(std::move(unixSeconds));
}

} // namespace AppClock
