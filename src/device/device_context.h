// What the units of device access share among themselves and with no one else.
#pragma once

#include "device/device_handle.h"
#include "device/device_record.h"
#include "hid/hid_backend.h"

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
// A transport found the key of this record gone: the record leaves the registry, its path
// leaves the list, and IsDevicePresent reports the path absent until it is opened again.
void ForgetGoneDevice(DeviceRecord& record);

// Transport state: the calling thread's pass-through mode; the status byte, the key's and
// the process-wide one.
bool IsPassThrough();
void SetLastDeviceStatus(DeviceRecord& record, std::uint8_t status);
void ResetTransportState();

// One exchange on a key, for as long as it runs: RequestCancel marks every exchange running
// at that moment (or every one on the key it names), and only those. An exchange started
// afterwards (the one that carries a cancel command, or the next unrelated one) is not
// cancelled by it.
class RunningExchange
{
public:
    explicit RunningExchange(DeviceHandle handle);
    ~RunningExchange();
    RunningExchange(const RunningExchange&) = delete;
    RunningExchange& operator=(const RunningExchange&) = delete;

    // Whether a cancel was requested for this exchange; clears it when it was.
    bool takeCancel();

private:
    std::uint64_t m_id = 0;
};

// An opened key held for one operation: the record stays alive and no other exchange runs
// on it while this lives. record is null when the handle has no (open) record.
struct HeldRecord
{
    std::shared_ptr<DeviceRecord> record;
    std::unique_lock<std::mutex> lock;
};
HeldRecord HoldRecord(DeviceHandle handle);

// Report I/O on a held record, 64-byte reports without report identifier. A key found gone
// is forgotten (ForgetGoneDevice) on the spot.
// ReadReport: 64, 0 on time-out, hid::kReadGone, or -1 on another failure.
// WriteReport, SendFeatureReport, GetFeatureReport: 0, kResultDeviceGone, or the backend's
// error code.
int ReadReport(DeviceRecord& record, std::uint8_t* report, int timeoutMs);
int WriteReport(DeviceRecord& record, const std::uint8_t* report);
int SendFeatureReport(DeviceRecord& record, const std::uint8_t* report);
int GetFeatureReport(DeviceRecord& record, std::uint8_t* report);
