// Enrolling, renaming, deleting and verifying fingerprints, in the CTAP2 biometric family
// or the maker's family as bioMode selects.
#pragma once

#include "device/bio_state.h"
#include "device/device_handle.h"

#include <cstdint>

inline constexpr int kSamplesPerEnrollment = 4;
inline constexpr int kMaxVendorFingerprintName = 16;
inline constexpr int kMaxBioFingerprintName = 32;

// Modes of CancelFingerprintOperation.
inline constexpr int kCancelVerification = 1;
inline constexpr int kCancelEnrollment = 2;

// Enrols a finger and returns when the enrolment has ended. slot and name are used by the
// maker's family only; token (16 bytes) is required in biometric mode and optional (null
// or all zero: none) otherwise. Returns 0, kResultEnrollSlotRefused, kResultUserActionTimedOut
// (maker's family), kResultProtocolError, kResultInvalidArgument or a transport result.
int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token);

// CTAP2 enrolment without PIN authentication, for a key with neither PIN nor fingerprints.
int EnrollFirstFingerprint(DeviceHandle handle);

// Touches taken so far in the running enrolment (0 to 4 in biometric mode; the key's last
// status byte otherwise). Returns 0.
int GetEnrollProgress(DeviceHandle handle, std::uint8_t* progress);

// Cancels the running verification (kCancelVerification) or enrolment (kCancelEnrollment).
int CancelFingerprintOperation(DeviceHandle handle, int mode);

// Names fingerprint id (1 to 16 bytes in the maker's family, 1 to 32 in biometric mode).
int RenameFingerprint(DeviceHandle handle, int id, const char* name, const std::uint8_t* token);

int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token);

// retries: fingerprint attempts left. firstValue and verified come from the maker's status
// reply only (biometric mode leaves them untouched); any of the outputs may be null.
int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified);

// Waits for a finger. In biometric mode a recognised finger yields a 16-byte PIN/UV token;
// the maker's family yields none. A finger not recognised gives kResultFingerNotRecognised
// with *retries set; a time-out gives kResultVerifyTimedOut (biometric mode).
int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries);
