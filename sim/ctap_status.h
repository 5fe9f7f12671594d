// CTAP2 status bytes the key answers with.
#pragma once

#include "sim/bytes.h"
#include "sim/cbor.h"

#include <cstdint>

namespace sim::ctap {

// Gives names to the CTAP2 status and command bytes and builds the two forms of reply. In both the
// status is the first byte, and a map follows only after kOk.
inline constexpr std::uint8_t kOk = 0x00;
inline constexpr std::uint8_t kInvalidCommand = 0x01;
inline constexpr std::uint8_t kInvalidParameter = 0x02;
inline constexpr std::uint8_t kInvalidLength = 0x03;
inline constexpr std::uint8_t kInvalidCbor = 0x12;
inline constexpr std::uint8_t kMissingParameter = 0x14;
inline constexpr std::uint8_t kFingerprintDatabaseFull = 0x17;
inline constexpr std::uint8_t kInvalidOption = 0x2C;
inline constexpr std::uint8_t kKeepaliveCancel = 0x2D;
inline constexpr std::uint8_t kUserActionTimeout = 0x2F;
inline constexpr std::uint8_t kNotAllowed = 0x30;
inline constexpr std::uint8_t kPinInvalid = 0x31;
// Answered once no retries are left, while kPinAuthBlocked reports too many wrong PINs in a row
// with retries remaining.
inline constexpr std::uint8_t kPinBlocked = 0x32;
inline constexpr std::uint8_t kPinAuthInvalid = 0x33;
inline constexpr std::uint8_t kPinAuthBlocked = 0x34;
inline constexpr std::uint8_t kPinNotSet = 0x35;
inline constexpr std::uint8_t kPinPolicyViolation = 0x37;
inline constexpr std::uint8_t kUvBlocked = 0x3C;
inline constexpr std::uint8_t kInvalidSubcommand = 0x3E;

// CTAP2 command bytes.
inline constexpr std::uint8_t kCmdGetInfo = 0x04;
inline constexpr std::uint8_t kCmdClientPin = 0x06;
inline constexpr std::uint8_t kCmdReset = 0x07;
inline constexpr std::uint8_t kCmdBioEnrollmentPreview = 0x40;
// KeyModel::ctap2 sends this and the preview command to the same handler and tells them apart by a
// flag.
inline constexpr std::uint8_t kCmdFirstFingerEnrollment = 0xB0;

// A CTAP2 reply without a map: just its status byte.
inline Bytes statusOnly(std::uint8_t status)
{
    return Bytes{status};
}

// A successful CTAP2 reply: status 0, then the map.
inline Bytes reply(const cbor::Value& map)
{
    // The status must go in first, because append adds the encoded map behind it.
    Bytes out{kOk};
    append(out, cbor::encode(map));
    return out;
}

} // namespace sim::ctap
