// The management pages' device operations, each forwarded to the device layer (and so to
// the simulated key) unless the test scripts it; every call is counted.
#pragma once

#include "manage_device.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Lets a test replace single device operations with its own functions. A script that is set
// decides the result; without one, the PIN, reset and interface operations go on to
// SystemManageDevice(), while the fingerprint operations answer with a fixed value and reach no
// device. GetDeviceInfo has no script and is forwarded each time. The counters are atomic and can
// be read while another thread is calling, but the scripts and bioMode are plain members, so set
// them before such calls begin.
class ScriptedDevice final : public ManageDevice
{
public:
    // The scripts get no handle, PIN or length, only the output pointers where there are some, so
    // they can choose a result but not check the input.
    std::function<int()> setPin;
    std::function<int()> changePin;
    std::function<int(std::uint8_t* token)> getPinToken;
    std::function<int()> reset;
    std::function<int()> setInterfaces;
    std::function<int(int* retries, int* verified)> fingerprintStatus;
    std::function<int(std::uint8_t* token, int* retries)> verify;
    std::function<int()> enroll;
    // Called afresh at each progress read, so a script with its own counter can step through an
    // enrolment.
    std::function<std::uint8_t()> enrollProgress;
    std::function<int()> cancel;
    std::uint8_t bioMode = 0;

    std::atomic<int> setPinCalls{0};
    std::atomic<int> changePinCalls{0};
    std::atomic<int> tokenCalls{0};
    std::atomic<int> setInterfacesCalls{0};
    std::atomic<int> statusCalls{0};
    std::atomic<int> cancelCalls{0};

    int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) override
    {
        return SystemManageDevice()->GetDeviceInfo(handle, info);
    }
    int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond) override
    {
        // Counted before the script runs, so a test can see a call that is still blocked inside
        // it.
        ++setInterfacesCalls;
        return setInterfaces ? setInterfaces()
                             : SystemManageDevice()->SetDeviceInterfaces(handle, enableFirst, enableSecond);
    }
    int SetPin(DeviceHandle handle, const std::uint8_t* pin, int length) override
    {
        ++setPinCalls;
        return setPin ? setPin() : SystemManageDevice()->SetPin(handle, pin, length);
    }
    int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentLength,
                  const std::uint8_t* newPin, int newLength) override
    {
        ++changePinCalls;
        return changePin
                   ? changePin()
                   : SystemManageDevice()->ChangePin(handle, currentPin, currentLength, newPin, newLength);
    }
    int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token) override
    {
        ++tokenCalls;
        return getPinToken ? getPinToken(token) : SystemManageDevice()->GetPinToken(handle, pin, token);
    }
    int ResetDevice(DeviceHandle handle) override
    {
        return reset ? reset() : SystemManageDevice()->ResetDevice(handle);
    }
    int GetFingerprintStatus(DeviceHandle, int*, int* retries, int* verified) override
    {
        ++statusCalls;
        // Without a script the result is 1 and the outputs keep what the caller put there. The
        // unnamed pointer is not written in either case.
        return fingerprintStatus ? fingerprintStatus(retries, verified) : 1;
    }
    int VerifyFingerprint(DeviceHandle, std::uint8_t* token, int* retries) override
    {
        return verify ? verify(token, retries) : 1;
    }
    int EnrollFingerprint(DeviceHandle, std::uint8_t, const char*, const std::uint8_t*) override
    {
        return enroll ? enroll() : 1;
    }
    // Shares its script with EnrollFingerprint, so the script alone cannot tell which of the two
    // was called.
    int EnrollFirstFingerprint(DeviceHandle) override { return enroll ? enroll() : 1; }
    int GetEnrollProgress(DeviceHandle, std::uint8_t* progress) override
    {
        *progress = enrollProgress ? enrollProgress() : 0;
        return 0;
    }
    int CancelFingerprintOperation(DeviceHandle, int) override
    {
        ++cancelCalls;
        // Answers 0 when unscripted, unlike status, verify and enrol, which answer 1.
        return cancel ? cancel() : 0;
    }
    std::uint8_t BioMode() const override { return bioMode; }
};
