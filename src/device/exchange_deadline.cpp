// The limits every transport loop runs under.
#include "device/exchange_deadline.h"

#include "device/device_context.h"

// Ends exchanges that stall or run too long, counting clock time and announced pauses separately;
// reaching a limit by either count is enough.
ExchangeDeadline::ExchangeDeadline() : m_start(Clock::now()), m_lastProgress(m_start) {}

void ExchangeDeadline::progress()
{
    m_lastProgress = Clock::now();
    m_pausedSinceProgressMs = 0;
    m_idleTries = 0;
}

bool ExchangeDeadline::idleTry()
{
    if (expired()) {
        return false;
    }
    // The first three tries return at once and the fourth is the first to pause. If the installed
    // sleep does not wait, 200 pauses of 10 ms still add up to the 2000 ms stall limit.
    if (++m_idleTries > kFastTries) {
        DeviceSleep(kPacedPauseMs);
        paused(kPacedPauseMs);
    }
    return !expired();
}

void ExchangeDeadline::paused(int milliseconds)
{
    m_pausedTotalMs += milliseconds;
    m_pausedSinceProgressMs += milliseconds;
}

bool ExchangeDeadline::expired() const
{
    const Clock::time_point now = Clock::now();
    const auto since = [now](Clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
    };
    return since(m_lastProgress) >= kStallLimitMs || m_pausedSinceProgressMs >= kStallLimitMs ||
           since(m_start) >= kOverallLimitMs || m_pausedTotalMs >= kOverallLimitMs;
}
