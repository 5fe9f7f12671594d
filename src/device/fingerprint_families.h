// The two fingerprint command families behind the dispatcher in fingerprint.cpp: the CTAP2
// biometric commands (bioMode 1) and the maker's APDUs 80 57 xx xx. The dispatcher has
// checked the handle and the identifiers; kind is the key's interface kind.
#pragma once

#include "device/device_handle.h"

#include <cstddef>
#include <cstdint>

// CTAP2 biometric family.
int BioEnroll(DeviceHandle handle, int kind, std::uint8_t command, const std::uint8_t* token);
std::uint8_t BioEnrollProgress(DeviceHandle handle);
int BioCancelOverTunnel(DeviceHandle handle);
int BioRename(DeviceHandle handle, int kind, std::uint8_t templateByte, const char* name,
              std::size_t nameLength, const std::uint8_t* token);
int BioDelete(DeviceHandle handle, int kind, std::uint8_t templateByte, const std::uint8_t* token);
int BioUvRetries(DeviceHandle handle, int kind, int* retries);
int BioVerify(DeviceHandle handle, int kind, std::uint8_t* token, int* retries);

// The maker's family.
int VendorEnroll(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token);
int VendorCancel(DeviceHandle handle);
int VendorRename(DeviceHandle handle, std::uint8_t templateByte, const char* name, std::size_t nameLength);
int VendorDelete(DeviceHandle handle, std::uint8_t templateByte, const std::uint8_t* token);
int VendorStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified);
int VendorVerify(DeviceHandle handle, int* retries);
