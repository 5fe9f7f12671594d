// The key's FIDO2 PIN (set, change, token) and its reset to factory state.
#pragma once

#include "device/device_handle.h"

#include <cstdint>

inline constexpr int kPinTokenSize = 16;
// A PIN is at most 63 bytes (UTF-8): the key pads it to 64 with at least one zero.
inline constexpr int kMaxPinLength = 63;

// Sets the first PIN (1 to kMaxPinLength bytes). Returns 0, a CTAP2 status byte or
// kResultProtocolError, kResultInvalidArgument, a transport or crypto-facade result.
int SetPin(DeviceHandle handle, const std::uint8_t* newPin, int newPinLength);

// Changes the PIN (both 1 to kMaxPinLength bytes). A wrong current PIN gives 0x31; too many wrong ones 0x32
// or 0x34.
int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentPinLength,
              const std::uint8_t* newPin, int newPinLength);

// Proves the PIN (NUL-terminated, at most kMaxPinLength bytes) and writes the 16-byte PIN token into token.
// Returns 0 only with a token written; otherwise the key's CTAP2 status byte or another failure.
int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token);

// Resets the key once its button is pressed. Returns 0, kResultResetTimedOut,
// kResultResetNotAllowed, kResultProtocolError or a transport result.
int ResetDevice(DeviceHandle handle);
