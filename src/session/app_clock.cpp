/*
 * Forwards reading and replacing the time to the device code's clock, so both share one.
 */
#include "session/app_clock.h"

#include "device/unix_clock.h"

namespace AppClock {

std::int64_t UnixSeconds()
{
    return UnixClockNow();
}

void Set(std::function<std::int64_t()> unixSeconds)
{
    SetUnixClock(std::move(unixSeconds));
}

} // namespace AppClock
