// One-time codes as the key computes them: HOTP (RFC 4226) and its time-based form (RFC 6238).
#pragma once

#include "sim/key_crypto.h"

#include <cstdint>
#include <string>

namespace sim {

inline constexpr int kMinCodeDigits = 4;
inline constexpr int kMaxCodeDigits = 10;

// The code of one counter value, zero-padded to `digits` (4 to 10) decimal characters.
std::string otpCode(HashAlgorithm algorithm, const Bytes& secret, std::uint64_t counter, int digits);

// The time-step counter of a time-based account: floor(unixTime / period).
inline std::uint64_t timeStep(std::uint64_t unixTime, std::uint32_t period)
{
    return period == 0 ? 0 : unixTime / period;
}

} // namespace sim
