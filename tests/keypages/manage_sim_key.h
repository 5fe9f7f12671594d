// A simulated key in process for the management pages. Only manage_sim_key.cpp includes the
// simulator's headers, whose names Qt's keywords take over.
#pragma once

#include "hid/hid_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ManageKeyOptions
{
    std::string pin;               // empty: no PIN
    int userTimeoutMs = 30000;     // how long the key waits for its button
    int resetWindowMs = 10000;     // how long after power-up a reset is allowed
    bool userPressesButton = true; // the button is pressed as soon as the key waits for it
    std::uint32_t modelId = 0x85020000;
    int reenumerateGapMs = 1000;
    bool fingerprintSensor = false;
    bool bioMode = false;                                  // the CTAP2 biometric family
    std::vector<std::pair<int, std::string>> fingerprints; // id and name, stored at plug-in
    int userDelayMs = 0;                                   // how long the user takes to act
    bool hotpConfigured = false;
};

// A fingerprint as the key stores it.
struct StoredFingerprint
{
    int id;
    std::string name;
    bool operator==(const StoredFingerprint&) const = default;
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

    std::vector<StoredFingerprint> Fingerprints() const;
    // The next count fingers do not match.
    void FailNextFingers(int count);
    bool HotpConfigured() const;
    int HotpDigits() const;
    bool EnterAfterHotp() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
