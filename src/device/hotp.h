// The key's HOTP slot, whose code the key types when its button is pressed.
#pragma once

#include "device/device_handle.h"

inline constexpr int kMaxHotpSecretBytes = 64;

// Writes a Base32 secret (decoding to 1 to 64 bytes) and the code length (6 or 8).
// Returns 0, kResultInvalidArgument before any I/O, StatusWordResult(SW),
// kResultProtocolError, or a transport or crypto-facade result.
int WriteHotpSecret(DeviceHandle handle, const char* secret, int secretLength, int digits);

// Clears the slot.
int DeleteHotpSecret(DeviceHandle handle);

// Whether Enter follows the typed code. The key's answer is not reported.
void SetHotpOption(DeviceHandle handle, int autoEnter);

// Whether the key types the digits with the numeric keypad (1) or the main row (0).
int SetNumericKeypad(DeviceHandle handle, int enabled);
