// What the key keeps across power cycles: PIN, accounts, HOTP slot, fingerprints, options.
#pragma once

#include "sim/bytes.h"
#include "sim/key_crypto.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr int kMaxPinRetries = 8;
inline constexpr int kMaxUvRetries = 5;
inline constexpr std::size_t kMaxAccounts = 50;
inline constexpr std::size_t kMaxFingerprints = 30;

struct OtpAccount
{
    std::string name;
    std::string issuer;
    bool timeBased = true;
    HashAlgorithm algorithm = HashAlgorithm::Sha1;
    std::uint16_t period = 30;
    std::uint8_t digits = 6;
    bool touchRequired = false;
    SecretBytes secret;
    std::uint64_t counter = 0; // event-based accounts: the next counter value
};

struct HotpSlot
{
    SecretBytes secret;
    std::uint8_t digits = 0;
    std::uint64_t counter = 0;
    bool configured() const { return !secret.empty(); }
};

struct Fingerprint
{
    std::uint16_t id = 0;
    std::string name;
};

struct KeyState
{
    SecretBytes pinHash; // first 16 bytes of SHA-256 of the PIN; empty when no PIN is set
    int pinRetries = kMaxPinRetries;
    int uvRetries = kMaxUvRetries;
    std::uint8_t interfaceBits = 0; // bit 0 first interface disabled, bit 1 second
    bool enterAfterHotp = true;
    bool numericKeypad = false;
    HotpSlot hotp;
    std::vector<OtpAccount> accounts;
    std::vector<Fingerprint> fingerprints;
};

} // namespace sim
