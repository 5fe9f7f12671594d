/*
 * Puts the ManageDevice interface in front of the device layer's free functions. Each method hands
 * its arguments unchanged to the global function of the same name, and whatever result code that
 * gives goes straight back to the caller. Nothing is checked, locked, retried or translated on the
 * way, so callers have to deal with failures and with overlapping calls themselves.
 * SystemManageDevice gives out the one shared instance.
 */
#include "keypages/manage_device.h"

#include "device/device_commands.h"

namespace {

// Has no data members, so sharing one object between several pages and workers adds no state for
// them to compete over.
class SystemDevice final : public ManageDevice
{
public:
    int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) override
    {
        // The leading :: is needed here and in the methods below: without it the name would find
        // this member first and the method would call itself without end.
        return ::GetDeviceInfo(handle, info);
    }
    int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond) override
    {
        return ::SetDeviceInterfaces(handle, enableFirst, enableSecond);
    }
    int SetPin(DeviceHandle handle, const std::uint8_t* pin, int length) override
    {
        return ::SetPin(handle, pin, length);
    }
    int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentLength,
                  const std::uint8_t* newPin, int newLength) override
    {
        return ::ChangePin(handle, currentPin, currentLength, newPin, newLength);
    }
    int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token) override
    {
        return ::GetPinToken(handle, pin, token);
    }
    int ResetDevice(DeviceHandle handle) override { return ::ResetDevice(handle); }
    int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified) override
    {
        return ::GetFingerprintStatus(handle, firstValue, retries, verified);
    }
    int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries) override
    {
        return ::VerifyFingerprint(handle, token, retries);
    }
    int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name,
                          const std::uint8_t* token) override
    {
        // name and token go on as bare pointers, so the caller's buffers must stay valid until the
        // call returns.
        return ::EnrollFingerprint(handle, slot, name, token);
    }
    int EnrollFirstFingerprint(DeviceHandle handle) override { return ::EnrollFirstFingerprint(handle); }
    int GetEnrollProgress(DeviceHandle handle, std::uint8_t* progress) override
    {
        return ::GetEnrollProgress(handle, progress);
    }
    int CancelFingerprintOperation(DeviceHandle handle, int mode) override
    {
        return ::CancelFingerprintOperation(handle, mode);
    }
    int EnumerateFingerprints(DeviceHandle handle, FingerprintList* list, const std::uint8_t* token) override
    {
        return ::EnumerateFingerprints(handle, list, token);
    }
    int RenameFingerprint(DeviceHandle handle, int id, const char* name, const std::uint8_t* token) override
    {
        return ::RenameFingerprint(handle, id, name, token);
    }
    int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token) override
    {
        return ::DeleteFingerprint(handle, id, token);
    }
    int WriteHotpSecret(DeviceHandle handle, const char* secret, int secretLength, int digits) override
    {
        return ::WriteHotpSecret(handle, secret, secretLength, digits);
    }
    int DeleteHotpSecret(DeviceHandle handle) override { return ::DeleteHotpSecret(handle); }
    // The device function's outcome, if any, is not passed on: callers get nothing to test here.
    void SetHotpOption(DeviceHandle handle, int autoEnter) override { ::SetHotpOption(handle, autoEnter); }
    int SetNumericKeypad(DeviceHandle handle, int enabled) override
    {
        return ::SetNumericKeypad(handle, enabled);
    }
    int GenerateOtpSeed(DeviceHandle handle, char* text, int* length) override
    {
        return ::GenerateOtpSeed(handle, text, length);
    }
};

} // namespace

std::shared_ptr<ManageDevice> SystemManageDevice()
{
    // Built on the first call, and only once even if two threads arrive together. Callers get a
    // copy of the shared_ptr, so a worker that still holds one keeps the object alive.
    static const std::shared_ptr<ManageDevice> device = std::make_shared<SystemDevice>();
    return device;
}
