/*
 * Grants one claim at a time, as a movable Hold that gives it back when destroyed. Claims are
 * numbered from m_lastClaim, and both ways of clearing the flag wake the waiters in HoldBefore().
 * A Hold keeps a plain pointer, so the DeviceBusy must outlive it.
 */
#include "session/device_busy.h"

#include <utility>

DeviceBusy::Hold::Hold(Hold&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_claim(std::exchange(other.m_claim, 0))
{}

DeviceBusy::Hold& DeviceBusy::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // The claim held so far is given back first; once overwritten, nobody could release it.
        Release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_claim = std::exchange(other.m_claim, 0);
    }
    return *this;
}

void DeviceBusy::Hold::Release()
{
    if (m_owner != nullptr) {
        m_owner->Release(m_claim);
        m_owner = nullptr;
    }
}

DeviceBusy::Hold DeviceBusy::TryHold()
{
    std::lock_guard lock(m_lock);
    if (m_claim != 0) {
        return {};
    }
    m_claim = ++m_lastClaim;
    return Hold(this, m_claim);
}

DeviceBusy::Hold DeviceBusy::HoldBefore(std::chrono::steady_clock::time_point deadline, std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    const auto clear = [this] { return m_claim == 0; };
    const bool cleared = deadline == std::chrono::steady_clock::time_point::max()
                             ? m_cleared.wait(lock, stop, clear)
                             : m_cleared.wait_until(lock, stop, deadline, clear);
    // The wait reports the flag itself, so a flag that is clear at the deadline or on a stop
    // request is still claimed.
    if (!cleared) {
        return {};
    }
    m_claim = ++m_lastClaim;
    return Hold(this, m_claim);
}

bool DeviceBusy::IsBusy() const
{
    std::lock_guard lock(m_lock);
    return m_claim != 0;
}

void DeviceBusy::ForceClear()
{
    {
        std::lock_guard lock(m_lock);
        m_claim = 0;
    }
    m_cleared.notify_all();
}

void DeviceBusy::Release(std::uint64_t claim)
{
    {
        std::lock_guard lock(m_lock);
        // If ForceClear() dropped claim 5 and claim 6 followed, the late release of 5 changes
        // nothing.
        if (m_claim != claim) {
            return;
        }
        m_claim = 0;
    }
    m_cleared.notify_all();
}
