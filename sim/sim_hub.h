// The simulated keys that are plugged in, and the handles opened on their interfaces:
// listing, opening, per-handle queues of input reports, unplugging. Both ways in (the
// in-process backend and the socket daemon) are thin layers over it.
#pragma once

#include "hid/hid_backend.h"
#include "sim/link_faults.h"
#include "sim/report.h"
#include "sim/sim_key.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace sim {

enum class HubStatus
{
    Ok,
    Timeout,
    Gone,      // the handle's or path's key is not plugged in (any more)
    BadHandle, // never opened, or closed
};

class SimHub
{
public:
    SimHub() = default;
    ~SimHub();
    SimHub(const SimHub&) = delete;
    SimHub& operator=(const SimHub&) = delete;

    // Adds a key, plugged in; returns its slot, which names it in paths and controls.
    int add(std::shared_ptr<SimKey> key);
    std::shared_ptr<SimKey> key(int slot) const;
    std::vector<int> slots() const;
    bool plugged(int slot) const;

    bool unplug(int slot);
    bool plugIn(int slot);
    // Power cycle: unplug and plug in again.
    bool replug(int slot);

    // "sim/<slot>/<interface number>", or "sim/<slot>" for a key with a single interface;
    // after the key's n-th re-enumeration the slot part reads "<slot>.<n>".
    static std::string pathOf(int slot, int interfaceNumber, int generation = 0);
    // The paths a key's interfaces have now (also while it is unplugged).
    std::vector<std::string> pathsOf(int slot) const;

    std::vector<hid::InterfaceInfo> list() const;
    bool exists(const std::string& path) const;

    HubStatus open(const std::string& path, std::uint32_t& handle);
    HubStatus close(std::uint32_t handle);
    HubStatus write(std::uint32_t handle, const Report& report);
    // timeoutMs < 0: no limit.
    HubStatus read(std::uint32_t handle, Report& report, int timeoutMs);
    HubStatus setFeature(std::uint32_t handle, const Report& report);
    HubStatus getFeature(std::uint32_t handle, Report& report);

    // The link's faults, for every report the keys send from now on.
    LinkFaults& faults() { return m_faults; }

    // For tests that must not wait in real time: a read that finds nothing while the key has
    // nothing left to say times out at once, and a held-back report is due at once.
    void setInstantWaits(bool on) { m_instantWaits = on; }

private:
    struct Slot
    {
        std::shared_ptr<SimKey> key;
        bool plugged = true;
        int generation = 0;   // re-enumerations so far
        bool cutting = false; // the rest of a cut-off CTAPHID message is lost
        int poweringOff = 0;  // power-offs behind a departure still running
    };
    using Clock = std::chrono::steady_clock;
    // A report on its way to the host, readable from `due` on.
    struct Queued
    {
        Report report;
        Clock::time_point due;
    };
    struct Handle
    {
        int slot = 0;
        int interfaceNumber = -1;
        bool gone = false;
        std::deque<Queued> queue;
        std::optional<Queued> heldFeature; // a feature report the link holds back
    };

    // Resolves a live handle; Gone or BadHandle otherwise.
    HubStatus lookup(std::uint32_t handle, std::shared_ptr<SimKey>& key, int& interfaceNumber) const;
    // Calls use(key, interfaceNumber) for a live handle, outside the hub's lock; returns the
    // lookup's status.
    template <typename Use>
    HubStatus withKey(std::uint32_t handle, Use use) const;
    void deliver(int slot, int interfaceNumber, const Report& report);
    // What the link's faults leave of a report on its way; false: it never arrives.
    bool passCtaphidReport(int slot, Report& report, Clock::time_point& due);
    bool passFeatureReport(std::uint32_t handle, Report& report, HubStatus& status);
    // Takes the key off the bus at once (its handles are gone), powers it off behind the
    // caller's back, and plugs it in again after backMs when that is 0 or more.
    void leaveBus(int slot, int backMs);
    // The key's handles are gone; the key itself, still to be powered off; null when it was
    // not plugged in.
    std::shared_ptr<SimKey> markUnplugged(int slot);
    bool keyActive(int slot) const;
    // The key leaves the bus after its reply, then comes back under a new path.
    void reenumerate(int slot, std::stop_token stop);
    // Runs body on a thread of the hub's; the threads that already ended are joined first,
    // so a daemon whose key leaves the bus again and again keeps no ended threads.
    void startBusThread(std::function<void(std::stop_token)> body);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<int, Slot> m_slots;
    std::map<std::uint32_t, Handle> m_handles;
    int m_nextSlot = 0;
    std::uint32_t m_nextHandle = 1;
    LinkFaults m_faults;
    std::atomic<bool> m_instantWaits = false;
    struct BusThread
    {
        std::shared_ptr<std::atomic<bool>> ended;
        std::jthread thread;
    };
    // Last, so that they stop before the rest goes: keys leaving and coming back.
    std::mutex m_busThreadsMutex;
    std::condition_variable_any m_stopWait;
    std::vector<BusThread> m_busThreads;
};

} // namespace sim
