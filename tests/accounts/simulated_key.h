// A simulated key in process, reached through this small interface: the simulator's own
// headers use names that Qt's keywords take over, so only simulated_key.cpp includes them.
#pragma once

#include "hid/hid_backend.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An account as the simulated key keeps it; its secret is made from its name and a variant.
struct SimAccount
{
    std::string issuer;
    std::string name;
    int period = 30;
    int digits = 6;
    bool touch = false;
    bool timeBased = true;
};

class SimulatedKey
{
public:
    // Plugs a key holding these accounts into a new in-process backend; the key waits
    // userTimeoutMs for its button.
    explicit SimulatedKey(const std::vector<SimAccount>& accounts, int userTimeoutMs = 30000);
    ~SimulatedKey();

    std::shared_ptr<hid::Backend> Backend() const;

    // Gives the account another secret, so that fresh codes differ from those shown.
    void ChangeSecret(const SimAccount& account, int variant);
    // Another program's add and delete, behind the page's back.
    void AddAccount(const SimAccount& account);
    void RemoveAccount(const std::string& issuer, const std::string& name);
    std::size_t AccountCount() const;
    // The next counter value of an event-based account.
    std::uint64_t CounterOf(const std::string& name) const;

    // Whether the key's button presses itself (at once) or waits for PressButton.
    void SetButtonPressesItself(bool itself);
    bool PressButton();
    // How many waits for the button have begun so far.
    std::uint64_t ButtonWaitsBegun() const;

    // A slow key: from HoldReplies on, every reply waits until ReleaseReplies, or until atMost
    // has passed, so that a caller the wait blocks still comes back.
    void HoldReplies(std::chrono::milliseconds atMost = std::chrono::seconds(10));
    void ReleaseReplies();
    // How many replies the key holds back now.
    int RepliesHeld() const;

    void Unplug();
    void PlugIn();

    // The code the key computes for a time-based account at a Unix time.
    static std::string ExpectedCode(const SimAccount& account, std::int64_t unixTime, int variant = 0);
    // The code of an event-based account for a counter value.
    static std::string ExpectedEventCode(const SimAccount& account, std::uint64_t counter);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
