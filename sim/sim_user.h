// The person holding the key: presses its button and touches its fingerprint sensor,
// either by a policy (act after N ms, never act) or on explicit request (tests, CONTROL).
#pragma once

#include "sim/operation.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sim {

enum class UserAction
{
    Acted,      // button pressed, or a finger that matches
    NotMatched, // a finger that matches no enrolled one
    TimedOut,
    Cancelled,
};

enum class WaitKind
{
    None,
    Button,
    Finger,
};

struct UserPolicy
{
    bool actsByItself = true; // false: only explicit presses and touches count
    int delayMs = 0;          // how long the user takes to act by itself
};

class SimUser
{
public:
    void setPolicy(UserPolicy policy);
    UserPolicy policy() const;
    // The next `count` finger touches (by policy or explicit) do not match.
    void failNextFingers(int count);

    // Explicit actions; they count only while the key waits for them (then true).
    bool pressButton();
    bool touchFinger(bool matches);

    WaitKind waiting() const;
    // How many waits for the user have begun so far (lets a script tell one wait from the next).
    std::uint64_t waitsBegun() const;

    // Wait for the user for at most limitMs, ticking the operation every 100 ms. The
    // operation shows `status` while it waits and `statusAfter` once the wait is over.
    UserAction waitForButton(Operation& operation, int limitMs, std::uint8_t status = kStatusUserNeeded);
    UserAction waitForFinger(Operation& operation, int limitMs, std::uint8_t status = kStatusUserNeeded,
                             std::uint8_t statusAfter = kStatusProcessing);

private:
    enum class Event
    {
        None,
        Press,
        GoodFinger,
        BadFinger,
    };

    UserAction wait(WaitKind kind, Operation& operation, int limitMs, std::uint8_t status,
                    std::uint8_t statusAfter);
    UserAction fingerResult(bool matches);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    UserPolicy m_policy;
    int m_failingFingers = 0;
    WaitKind m_waiting = WaitKind::None;
    std::uint64_t m_waitsBegun = 0;
    Event m_event = Event::None;
};

} // namespace sim
