// The flag that keeps the pages' device operations from overlapping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

// Test-and-set happens under the flag's own lock. A hold remembers which claim it was, so a
// holder whose claim was dropped by ForceClear (the key went away) cannot clear the claim of
// whoever came next.
class DeviceBusy
{
public:
    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Release(); }

        explicit operator bool() const { return m_owner != nullptr; }
        void Release();

    private:
        friend class DeviceBusy;
        Hold(DeviceBusy* owner, std::uint64_t claim) : m_owner(owner), m_claim(claim) {}

        DeviceBusy* m_owner = nullptr;
        std::uint64_t m_claim = 0;
    };

    // Sets the flag and returns a hold when it was clear; an empty hold when it was set.
    Hold TryHold();
    // Waits, without polling, until the flag is clear and sets it; an empty hold when the
    // deadline (time_point::max() for none) passes or stop is requested first.
    Hold HoldBefore(std::chrono::steady_clock::time_point deadline, std::stop_token stop);
    bool IsBusy() const;
    // Clears the flag whoever holds it.
    void ForceClear();

private:
    void Release(std::uint64_t claim);

    mutable std::mutex m_lock;
    std::condition_variable_any m_cleared;
    std::uint64_t m_claim = 0; // the current claim, 0 when the flag is clear
    std::uint64_t m_lastClaim = 0;
};
