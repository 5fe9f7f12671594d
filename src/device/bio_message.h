// The CTAP2 biometric enrolment messages: a command byte and a map of modality,
// subCommand, optional subCommandParams and, with a PIN/UV token, pinProtocol and pinAuth.
#pragma once

#include "device/byte_writer.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kBioEnrollment = 0x40;
inline constexpr std::uint8_t kBioFirstFinger = 0xB0;

// Biometric subcommands.
inline constexpr std::uint8_t kBioEnrollBegin = 0x01;
inline constexpr std::uint8_t kBioEnrollNextSample = 0x02;
inline constexpr std::uint8_t kBioCancelEnrollment = 0x03;
inline constexpr std::uint8_t kBioEnumerate = 0x04;
inline constexpr std::uint8_t kBioSetFriendlyName = 0x05;
inline constexpr std::uint8_t kBioRemove = 0x06;

inline constexpr std::size_t kMaxBioMessage = 128;

// Writes command, {1: 1, 2: subCommand, 3: params (when paramsLength > 0), 4: 1, 5: pinAuth
// (when token is given)}; pinAuth is computed with the 16-byte token over 01, subCommand and
// the params. Returns 0 or the crypto facade's failure.
int WriteBioMessage(ByteWriter& writer, std::uint8_t command, std::uint8_t subCommand,
                    const std::uint8_t* params, std::size_t paramsLength, const std::uint8_t* token);
