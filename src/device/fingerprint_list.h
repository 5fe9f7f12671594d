// The fingerprints stored on a key, read in either protocol family.
#pragma once

#include "device/device_handle.h"

#include <cstdint>

inline constexpr int kMaxFingerprints = 30;
inline constexpr int kFingerprintNameSize = 33; // 32 bytes and a NUL

struct FingerprintEntry
{
    std::uint8_t id;                         // low byte of the key's two-byte template identifier
    char friendlyName[kFingerprintNameSize]; // NUL-terminated
};

struct FingerprintList
{
    std::uint8_t count;
    FingerprintEntry entries[kMaxFingerprints];
};

// Fills list (cleared by the caller) with the key's fingerprints. In biometric mode the
// 16-byte PIN/UV token is required; the maker's listing needs none (token may be null).
// Returns 0 (also for an empty list), a CTAP2 status byte, kResultProtocolError for a
// malformed reply, StatusWordResult(SW), kResultInvalidArgument or a transport result.
// Entries read before a failure stay in the list.
int EnumerateFingerprints(DeviceHandle handle, FingerprintList* list, const std::uint8_t* token);
