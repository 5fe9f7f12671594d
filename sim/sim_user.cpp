// Waiting for the simulated user, with keepalive ticks and cancellation.
#include "sim/sim_user.h"

#include <algorithm>

namespace sim {

namespace {
// Holds a request's thread until the simulated user acts, the time runs out or the operation is
// cancelled. The wait publishes its kind under m_mutex; a press or touch from another thread
// leaves one event there and signals m_changed, unless the policy acts by itself first. Meanwhile
// the operation gets a tick at the start and then about every 100 ms.
constexpr std::chrono::milliseconds kTickInterval{100};
} // namespace

void SimUser::setPolicy(UserPolicy policy)
{
    {
        // A running wait reads the policy again when woken, with the delay still counted from its
        // start: 300 ms into a wait, a new self-acting policy with a 200 ms delay acts at once.
        std::lock_guard lock(m_mutex);
        m_policy = policy;
    }
    m_changed.notify_all();
}

UserPolicy SimUser::policy() const
{
    std::lock_guard lock(m_mutex);
    return m_policy;
}

void SimUser::failNextFingers(int count)
{
    std::lock_guard lock(m_mutex);
    m_failingFingers = std::max(0, count);
}

bool SimUser::pressButton()
{
    {
        std::lock_guard lock(m_mutex);
        // Input counts only during a matching wait; an early press is refused, not kept for the
        // next one.
        if (m_waiting != WaitKind::Button) {
            return false;
        }
        m_event = Event::Press;
    }
    m_changed.notify_all();
    return true;
}

bool SimUser::touchFinger(bool matches)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting != WaitKind::Finger) {
            return false;
        }
        m_event = matches ? Event::GoodFinger : Event::BadFinger;
    }
    m_changed.notify_all();
    return true;
}

WaitKind SimUser::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

std::uint64_t SimUser::waitsBegun() const
{
    std::lock_guard lock(m_mutex);
    return m_waitsBegun;
}

UserAction SimUser::waitForButton(Operation& operation, int limitMs, std::uint8_t status)
{
    return wait(WaitKind::Button, operation, limitMs, status, kStatusProcessing);
}

UserAction SimUser::waitForFinger(Operation& operation, int limitMs, std::uint8_t status,
                                  std::uint8_t statusAfter)
{
    return wait(WaitKind::Finger, operation, limitMs, status, statusAfter);
}

UserAction SimUser::fingerResult(bool matches)
{
    // Call with m_mutex held. Wrong fingers use up the count too: after failNextFingers(2), the
    // next two results are NotMatched whatever finger came.
    if (m_failingFingers > 0) {
        --m_failingFingers;
        return UserAction::NotMatched;
    }
    return matches ? UserAction::Acted : UserAction::NotMatched;
}

UserAction SimUser::wait(WaitKind kind, Operation& operation, int limitMs, std::uint8_t status,
                         std::uint8_t statusAfter)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(std::max(0, limitMs));
    Clock::time_point nextTick = start;

    operation.setStatus(status);
    operation.setWaker([this] { m_changed.notify_all(); });
    std::unique_lock lock(m_mutex);
    m_waiting = kind;
    ++m_waitsBegun;
    m_event = Event::None;
    // Announced only when the user does not act at once, so that a quick user keeps
    // the request looking like any other short one.
    bool announced = false;
    const auto announce = [&] {
        if (!announced) {
            operation.setPhase(Operation::Phase::WaitingForUser);
            announced = true;
        }
    };

    UserAction result = UserAction::TimedOut;
    for (;;) {
        if (operation.cancelled()) {
            result = UserAction::Cancelled;
            break;
        }
        if (m_event != Event::None) {
            result =
                kind == WaitKind::Button ? UserAction::Acted : fingerResult(m_event == Event::GoodFinger);
            break;
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point actAt = start + std::chrono::milliseconds(m_policy.delayMs);
        // Checked before the deadline, so with a delay and a limit of 0 the user still acts
        // instead of timing out.
        if (m_policy.actsByItself && now >= actAt) {
            result = kind == WaitKind::Button ? UserAction::Acted : fingerResult(true);
            break;
        }
        if (now >= deadline) {
            result = UserAction::TimedOut;
            break;
        }
        announce();
        if (now >= nextTick) {
            // The tick runs unlocked, so an event or a new policy may arrive meanwhile; the loop
            // therefore checks everything again before it sleeps.
            lock.unlock();
            operation.tick();
            lock.lock();
            nextTick += kTickInterval;
            continue;
        }
        Clock::time_point wakeAt = std::min(nextTick, deadline);
        if (m_policy.actsByItself) {
            wakeAt = std::min(wakeAt, actAt);
        }
        // The waker signals without holding m_mutex, so a cancellation may fall just before the
        // sleep; the next tick then ends the sleep within about 100 ms.
        m_changed.wait_until(lock, wakeAt);
    }
    m_waiting = WaitKind::None;
    m_event = Event::None;
    lock.unlock();
    operation.setWaker({});
    // Set on every outcome, timeout and cancellation included.
    operation.setStatus(statusAfter);
    operation.setPhase(Operation::Phase::Running);
    return result;
}

} // namespace sim
