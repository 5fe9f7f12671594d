// The one clock the application reads Unix time from; tests replace it to stand on a
// chosen second of a time step.
#pragma once

#include <cstdint>
#include <functional>

namespace AppClock {

// Seconds since the Unix epoch.
std::int64_t UnixSeconds();

// How far into its current step of `period` seconds a Unix time is, from the time's low 32
// bits as the key counts it.
inline int SecondsInto(std::int64_t unixSeconds, int period)
{
    return static_cast<int>(static_cast<std::uint32_t>(unixSeconds) % static_cast<std::uint32_t>(period));
}

// Replaces the clock for the whole application, the time the key's account commands send
// included. An empty function restores the system clock.
void Set(std::function<std::int64_t()> unixSeconds);

} // namespace AppClock
