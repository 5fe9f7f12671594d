// One request the key is working on: its cancel flag, the status byte it reports while
// it works, and whether it is waiting for the user.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sim {

// Status bytes a key reports while it works (CTAPHID keepalive, feature status report).
inline constexpr std::uint8_t kStatusProcessing = 1;
inline constexpr std::uint8_t kStatusUserNeeded = 2;

class Operation
{
public:
    enum class Phase
    {
        Running,
        WaitingForUser,
        Done,
    };

    // tick is called about every 100 ms while the key waits for the user (the CTAPHID
    // side sends a keepalive from it); it may be empty.
    explicit Operation(std::function<void(std::uint8_t status)> tick = {}) : m_tick(std::move(tick)) {}

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

    void setStatus(std::uint8_t status) { m_status.store(status); }
    std::uint8_t status() const { return m_status.load(); }

    void tick() const
    {
        if (m_tick) {
            m_tick(m_status.load());
        }
    }

    void setPhase(Phase phase);
    // Blocks until the operation is done or waits for the user.
    void waitUntilSettled() const;

    // The user model registers how to wake its wait when the operation is cancelled.
    void setWaker(std::function<void()> waker);

private:
    std::function<void(std::uint8_t)> m_tick;
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::uint8_t> m_status{kStatusProcessing};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_settled;
    Phase m_phase = Phase::Running;
    std::function<void()> m_waker;
};

} // namespace sim
