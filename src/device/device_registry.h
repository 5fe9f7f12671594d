// Discovery of accepted keys, the list of their paths, and the registry of opened keys.
#pragma once

#include "device/device_handle.h"
#include "device/device_record.h"

#include <cstdint>
#include <memory>

// Interface kinds, read from a device path.
inline constexpr int kInterfaceFeature = 1;  // the maker's feature-report framing
inline constexpr int kInterfaceCtaphid = 2;  // CTAPHID input and output reports
inline constexpr int kInterfaceInvalid = -1; // "mi_" without a two-character interface number

// The list holds at most this many paths; a path is at most this many characters.
inline constexpr int kDeviceListSlots = 5;
inline constexpr int kMaxDevicePathLength = 259;

// Refreshes the device list and writes its paths into pathList: each followed by one NUL,
// in slot order, the whole followed by one more NUL. *length is the capacity on entry and
// the number of bytes written on success (1 for an empty list). Returns 0, or
// kResultBufferTooSmall with pathList and *length untouched, or kResultInvalidArgument.
int EnumerateDevices(char* pathList, unsigned* length);

// *present = 1 when the device list (as the last enumeration left it) holds path.
// An empty path gives 0 at once; a missing one is looked up again after 100 ms.
int IsDevicePresent(const char* path, int* present);

// Opens the interface a listed path names, or returns the handle it is already open under.
// Returns 0, kResultInvalidArgument, or the backend's error code.
int OpenDevice(const char* path, DeviceHandle* handle);

// Closes an opened key. An exchange still running on it ends with kResultInvalidArgument.
// Returns 0, kResultTransportError before the first enumeration, kResultInvalidArgument
// for a handle with no record.
int CloseDevice(DeviceHandle handle);

// The record of an opened key, or null. Holding it keeps the record alive, not registered.
std::shared_ptr<DeviceRecord> FindRecordByHandle(DeviceHandle handle);
// The same by path, compared ignoring case.
std::shared_ptr<DeviceRecord> FindRecordByPath(const char* path);

// Vendor identifier in the high 16 bits, product identifier in the low 16; 0 when the path
// lacks "hid#", "vid_" or a following "pid_".
std::uint32_t ParseVidPid(const char* path);

// kInterfaceFeature, kInterfaceCtaphid or kInterfaceInvalid for a path.
int GetInterfaceKind(const char* path);

// Whether the path names a model that has no one-time-password store.
bool IsModelWithoutTotp(const char* path);
