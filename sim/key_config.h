// What kind of key the simulation plays: identity, hardware and firmware behaviour.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

enum class KeyInterfaces
{
    Both,        // interface 0 feature reports, interface 1 CTAPHID
    FeatureOnly, // one interface, no interface number
    CtaphidOnly, // one interface, no interface number
};

struct FirmwareVersion
{
    std::uint8_t major = 3;
    std::uint8_t minor = 2;
    std::uint8_t patch = 1;
};

struct KeyConfig
{
    std::uint16_t vendorId = 0x349E;
    std::uint16_t productId = 0x0022;
    KeyInterfaces interfaces = KeyInterfaces::Both;
    std::uint32_t modelId = 0x85020000;
    FirmwareVersion firmware;
    std::string serialNumber = "R7M7S0012345";
    bool nfc = true;
    bool fingerprintSensor = false;
    // Fingerprints through CTAP2 biometric enrolment rather than the maker's APDUs.
    bool bioMode = false;
    bool totpSupported = true;
    // Capability bit 0x04 of the information block: the key has its OTP interface.
    bool otpCapable = true;
    bool numericKeypadSupported = true;
    // Older firmware answers the identifier read only under the second vendor command.
    bool identifierOnSecondCommand = false;
    // Some firmware ends a tunnelled CTAP2 error with status word 6F00 rather than 9000.
    bool tunnelErrorsWith6F00 = false;
    // CTAP2 status for a finger that does not match while retries remain.
    std::uint8_t fingerMismatchStatus = 0x31;
    // How long the key waits for a button press or a finger.
    int userTimeoutMs = 30000;
    // How long after power-up an authenticatorReset is allowed.
    int resetWindowMs = 10000;
    // After an accepted interface switch the key restarts: it leaves the bus reenumerateDelayMs
    // after its reply and comes back reenumerateGapMs later under a new path, listing only the
    // interfaces that are on. Off: it only stores the bits.
    bool reenumerateAfterSwitch = true;
    int reenumerateDelayMs = 300;
    int reenumerateGapMs = 1000;
};

} // namespace sim
