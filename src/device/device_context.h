// What the units of device access share among themselves and with no one else.
#pragma once

#include "device_handle.h"
#include "device_record.h"
#include "hid_backend.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The installed backend (the one KEYWARDEN_HID names until SetHidBackend installs another);
// null when the variable names no known backend.
std::shared_ptr<hid::Backend> CurrentBackend();

// Pauses with the installed sleep function.
void DeviceSleep(int milliseconds);

// Registry state used by the transports.
bool IsRegistryReady();
// Empties the list and the registry and clears the ready flag.
void ResetRegistry();

// Process-wide transport state.
bool IsPassThrough();
void SetLastDeviceStatus(std::uint8_t status);
// Whether a cancel was requested; clears the request when it was.
bool TakeCancelRequest();
void ResetTransportState();

// An opened key held for one operation: the record stays alive and no other exchange runs
// on it while this lives. record is null when the handle has no (open) record.
struct HeldRecord
{
    std::shared_ptr<DeviceRecord> record;
    std::unique_lock<std::mutex> lock;
};
HeldRecord HoldRecord(DeviceHandle handle);

// Report I/O on a held record, 64-byte reports without report identifier.
// ReadReport: 64, 0 on time-out, -1 on failure. WriteReport: 0 or the backend's error code.
int ReadReport(DeviceRecord& record, std::uint8_t* report, int timeoutMs);
int WriteReport(DeviceRecord& record, const std::uint8_t* report);
