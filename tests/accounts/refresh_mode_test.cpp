#include "accounts/refresh_mode.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMinute = 1'700'000'040; // a whole minute of Unix time

TEST(DueRefresh, TicksAtSecondsThirtyAndZeroAskForHalfAndFullMinutes)
{
    struct Case
    {
        std::int64_t previous;
        std::int64_t now;
        std::optional<RefreshMode> expected;
    };
    const Case cases[] = {
        {kMinute + 28, kMinute + 29, std::nullopt},
        {kMinute + 29, kMinute + 30, RefreshMode::HalfMinute},
        {kMinute + 30, kMinute + 31, std::nullopt},
        {kMinute + 59, kMinute + 60, RefreshMode::FullMinute},
        {kMinute - 1, kMinute, RefreshMode::FullMinute},
        // A late tick that skipped the boundary second still refreshes.
        {kMinute + 29, kMinute + 31, RefreshMode::HalfMinute},
        {kMinute + 58, kMinute + 61, RefreshMode::FullMinute},
        // Passing both a half and a whole minute is a whole minute.
        {kMinute + 10, kMinute + 75, RefreshMode::FullMinute},
        // A clock standing still or going back asks for nothing.
        {kMinute + 30, kMinute + 30, std::nullopt},
        {kMinute + 31, kMinute + 29, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DueRefresh(c.previous, c.now), c.expected)
            << c.previous - kMinute << " -> " << c.now - kMinute;
    }
}

TEST(StrongerRefresh, ReloadCoversAMinuteWhichCoversAHalf)
{
    EXPECT_EQ(StrongerRefresh(RefreshMode::HalfMinute, RefreshMode::FullMinute), RefreshMode::FullMinute);
    EXPECT_EQ(StrongerRefresh(RefreshMode::FullMinute, RefreshMode::HalfMinute), RefreshMode::FullMinute);
    EXPECT_EQ(StrongerRefresh(RefreshMode::FullMinute, RefreshMode::Reload), RefreshMode::Reload);
    EXPECT_EQ(StrongerRefresh(RefreshMode::HalfMinute, RefreshMode::HalfMinute), RefreshMode::HalfMinute);
}

} // namespace
