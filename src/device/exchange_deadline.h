// How long an exchange may wait: a key that answers nothing useful for 2 s, or keeps the host
// waiting for more than a minute in all, ends the exchange.
#pragma once

#include <chrono>

class ExchangeDeadline
{
public:
    static constexpr int kStallLimitMs = 2000;
    static constexpr int kOverallLimitMs = 60000;
    // Polls and resends that bring nothing go out at once this many times, then paced.
    static constexpr int kFastTries = 3;
    static constexpr int kPacedPauseMs = 10;

    ExchangeDeadline();

    // The key said something that moves the exchange on (a reply part, a status report while
    // it waits for its user): the stall limit starts again.
    void progress();
    // Counts one poll or resend that brought nothing and pauses when the fast tries are used
    // up. False once the stall limit or the overall limit is reached.
    bool idleTry();
    // Counts a pause taken (the pause itself is the caller's): time passes for the limits
    // even where an installed sleep function does not wait.
    void paused(int milliseconds);
    // Whether the stall limit or the overall limit has been reached.
    bool expired() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start;
    Clock::time_point m_lastProgress;
    long long m_pausedTotalMs = 0;
    long long m_pausedSinceProgressMs = 0;
    int m_idleTries = 0;
};
