// Why the accounts page reads the key's accounts again.
#pragma once

#include <cstdint>
#include <optional>

enum class RefreshMode
{
    Clear = -1,     // the key went away: empty the lists
    Reload = 0,     // read the whole list
    HalfMinute = 1, // a 30-second boundary passed: new codes for 30-second accounts
    FullMinute = 2, // a 60-second boundary passed: new codes for every time-based account
};

inline bool IsPeriodicRefresh(RefreshMode mode)
{
    return mode == RefreshMode::HalfMinute || mode == RefreshMode::FullMinute;
}

// The refresh that covers both: a full reload covers everything, a minute covers a half.
inline RefreshMode StrongerRefresh(RefreshMode a, RefreshMode b)
{
    auto rank = [](RefreshMode mode) {
        switch (mode) {
        case RefreshMode::HalfMinute:
            return 1;
        case RefreshMode::FullMinute:
            return 2;
        case RefreshMode::Reload:
            return 3;
        case RefreshMode::Clear:
            break;
        }
        return 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

// The refresh a clock tick at Unix second `now` calls for, the previous tick having been at
// `previous`: FullMinute when a minute boundary was reached since, else HalfMinute when a
// half-minute one was; nothing when the clock did not move forward. Ticked every second this
// refreshes at seconds 0 and 30; a late tick still catches the boundary it skipped.
inline std::optional<RefreshMode> DueRefresh(std::int64_t previous, std::int64_t now)
{
    if (now <= previous) {
        return std::nullopt;
    }
    if (now / 60 != previous / 60) {
        return RefreshMode::FullMinute;
    }
    if (now / 30 != previous / 30) {
        return RefreshMode::HalfMinute;
    }
    return std::nullopt;
}
