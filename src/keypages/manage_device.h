// The device operations the management pages and their workers send, behind an interface so
// that a test can hold an operation while it runs or script its answers.
#pragma once

#include "device/device_handle.h"
#include "device/device_info.h"
#include "device/fingerprint_list.h"

#include <cstdint>
#include <memory>

// Calls name the key by its handle each time, so an implementation need not remember which one is
// open. Apart from SetHotpOption the operations return an int code, and further results are
// written through pointers to storage the caller provides. The interface itself promises no
// locking.
class ManageDevice
{
public:
    // Virtual, so that an implementation can be destroyed through a pointer to this class.
    virtual ~ManageDevice() = default;

    virtual int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) = 0;
    virtual int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond) = 0;

    virtual int SetPin(DeviceHandle handle, const std::uint8_t* pin, int length) = 0;
    virtual int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentLength,
                          const std::uint8_t* newPin, int newLength) = 0;
    // Unlike SetPin and ChangePin this takes the PIN without a length.
    virtual int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token) = 0;
    virtual int ResetDevice(DeviceHandle handle) = 0;

    virtual int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified) = 0;
    virtual int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries) = 0;
    virtual int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name,
                                  const std::uint8_t* token) = 0;
    // Takes no slot, name or token, unlike EnrollFingerprint.
    virtual int EnrollFirstFingerprint(DeviceHandle handle) = 0;
    // Separate from the enrolment calls, so that progress can be asked for while one of them is
    // still running on another thread.
    virtual int GetEnrollProgress(DeviceHandle handle, std::uint8_t* progress) = 0;
    virtual int CancelFingerprintOperation(DeviceHandle handle, int mode) = 0;
    virtual int EnumerateFingerprints(DeviceHandle handle, FingerprintList* list,
                                      const std::uint8_t* token) = 0;
    virtual int RenameFingerprint(DeviceHandle handle, int id, const char* name,
                                  const std::uint8_t* token) = 0;
    virtual int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token) = 0;

    virtual int WriteHotpSecret(DeviceHandle handle, const char* secret, int secretLength, int digits) = 0;
    virtual int DeleteHotpSecret(DeviceHandle handle) = 0;
    virtual void SetHotpOption(DeviceHandle handle, int autoEnter) = 0;
    virtual int SetNumericKeypad(DeviceHandle handle, int enabled) = 0;
    // No buffer size is passed by value; length is a pointer, so the call can write through it.
    virtual int GenerateOtpSeed(DeviceHandle handle, char* text, int* length) = 0;
};

// The device layer itself. Shared, because a worker may outlive the dialog that started it.
std::shared_ptr<ManageDevice> SystemManageDevice();
