// APDU requests as the key reads them (short or extended Lc) and its status words.
#pragma once

#include "sim/bytes.h"

#include <optional>

namespace sim {

namespace sw {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kAuthenticationBlocked = 0x6983;
inline constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t kWrongData = 0x6A80;
inline constexpr std::uint16_t kNotFound = 0x6A82;
inline constexpr std::uint16_t kNothingStored = 0x6A83;
inline constexpr std::uint16_t kNoSpace = 0x6A84;
inline constexpr std::uint16_t kWrongParameters = 0x6A86;
inline constexpr std::uint16_t kInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kClaNotSupported = 0x6E00;
inline constexpr std::uint16_t kNoPreciseDiagnosis = 0x6F00;
inline constexpr std::uint16_t kCancelled = 0x6FF8;
inline constexpr std::uint16_t kUserTimeout = 0x6FF9;
} // namespace sw

struct Apdu
{
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;
    std::optional<std::size_t> le; // expected reply length, when the request carries one
};

// Nothing when the request is shorter than its header or its Lc disagrees with its length.
std::optional<Apdu> parseApdu(const Bytes& request);

inline Bytes statusWord(std::uint16_t status)
{
    Bytes reply;
    appendU16(reply, status);
    return reply;
}

inline Bytes withStatus(Bytes data, std::uint16_t status)
{
    appendU16(data, status);
    return data;
}

} // namespace sim
