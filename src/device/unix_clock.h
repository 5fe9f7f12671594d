// The one replaceable clock of the device layer and the application: Unix seconds. Tests
// replace it to stand on a chosen second of a time step.
#pragma once

#include <cstdint>
#include <functional>

std::int64_t UnixClockNow();

// Replaces the clock for everything that reads it, the time the key's account commands send
// included; an empty function restores the system clock.
void SetUnixClock(std::function<std::int64_t()> unixSeconds);
