// A simulated key in process for the management pages. Only manage_sim_key.cpp includes the
// simulator's headers, whose names Qt's keywords take over.
#pragma once

#include "hid_backend.h"

#include <cstdint>
#include <memory>
#include <string>

struct ManageKeyOptions
{
    std::string pin;               // empty: no PIN
    int userTimeoutMs = 30000;     // how long the key waits for its button
    int resetWindowMs = 10000;     // how long after power-up a reset is allowed
    bool userPressesButton = true; // the button is pressed as soon as the key waits for it
    std::uint32_t modelId = 0x85020000;
    int reenumerateGapMs = 1000;
};

class ManageSimKey
{
public:
    explicit ManageSimKey(const ManageKeyOptions& options = {});
    ~ManageSimKey();

    std::shared_ptr<hid::Backend> Backend() const;
    bool HasPin() const;
    std::uint8_t InterfaceBits() const;
    // How many waits for the button have begun so far.
    std::uint64_t ButtonWaitsBegun() const;
    void Unplug();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
