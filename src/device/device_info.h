// The attached key's identity and capabilities, the interface switch and the key's
// random source.
#pragma once

#include "device/bio_state.h"
#include "device/device_handle.h"
#include "device/fingerprint_list.h"

#include <cstdint>

inline constexpr int kDeviceInfoPathSize = 262;
inline constexpr int kSerialNumberSize = 32;
inline constexpr int kInfoBlockSize = 10;

struct DeviceInfo
{
    std::uint8_t interfaceKind;
    char path[kDeviceInfoPathSize];               // NUL-terminated
    std::int32_t pathLength;                      // 0 while no key is present
    std::uint8_t serialNumber[kSerialNumberSize]; // as the key reports it, not NUL-terminated
    std::int32_t serialLength;
    std::int32_t firmwareVersion; // major * 65536 + minor * 256 + patch
    std::uint32_t modelId;
    std::uint8_t fidoEnabled;
    std::uint8_t otpEnabled;
    std::uint8_t fingerprintSensor;
    std::uint8_t bioMode;
    std::uint8_t fingerprintsEnrolled;
    std::uint8_t numericKeypad;
    std::uint8_t nfc;
    std::uint8_t totpSupported;
    std::uint8_t hotpConfigured;
    std::uint8_t pinSet;
    std::uint8_t pinBlocked;
    FingerprintList fingerprints; // filled only for keys with a sensor outside biometric mode
};

// Reads the key's information block and serial number into info (zeroed by the caller),
// sets bioMode and, for a sensor outside biometric mode, lists the fingerprints.
// Returns 0, -1 (null argument, failed channel set-up or identifier read),
// kResultInvalidArgument, a transport result, StatusWordResult(SW), or the failure of the
// fingerprint listing.
int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info);

// Enables or disables the key's two interfaces (FIDO and OTP).
int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond);

// Copies count random bytes from the key into buffer. Over CTAPHID only 32 are accepted.
int GetChallenge(DeviceHandle handle, std::uint8_t* buffer, std::uint8_t count);

inline constexpr int kOtpSeedTextSize = 33; // 32 Base32 characters and a NUL

// Writes a fresh 20-byte seed from the key's random source as 32 Base32 characters and a
// NUL into text (kOtpSeedTextSize bytes); *length becomes 32.
int GenerateOtpSeed(DeviceHandle handle, char* text, int* length);
