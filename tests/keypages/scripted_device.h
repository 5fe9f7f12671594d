// The management pages' device operations, each forwarded to the device layer (and so to
// the simulated key) unless the test scripts it; every call is counted. A scripted answer
// can be held at a Gate, as a key holds its reply while it waits for its user.
#pragma once

#include "keypages/manage_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Holds the scripted calls that reach it until the test opens it.
class Gate
{
public:
    // Inside a scripted call: waits until opened, at most ten seconds so that a test whose
    // gate is never opened fails instead of hanging; whether it was opened.
    bool Wait()
    {
        // The wait gives this lock up while it sleeps, which is what lets Open and Waiting take it
        // meanwhile. It is held again once the wait returns, so both changes of the count are made
        // under it.
        std::unique_lock lock(m_lock);
        // Counted before the wait releases the lock, so a test that reads Waiting() == 1 knows the
        // call has reached the gate and that a following Open will release it.
        ++m_waiting;
        // The condition is checked before sleeping, so a gate that is already open lets the call
        // straight through, and a spurious wake-up goes back to waiting. After a timeout the
        // result is whatever m_open holds then.
        const bool opened = m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        --m_waiting;
        return opened;
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        // Nothing sets this back, so a gate opens once and later calls pass without waiting. A
        // second hold needs a new Gate.
        m_open = true;
        m_changed.notify_all();
    }
    // How many calls wait at the gate now.
    int Waiting() const
    {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }

private:
    // Mutable because Waiting is const and still has to lock.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Most overrides follow one pattern: count the call, keep the arguments a test may check, then run
// the script or forward. Scripts are plain members without a lock, so set them before the
// operation that will use them starts.
class ScriptedDevice final : public ManageDevice
{
public:
    // An empty function counts as false, and that is how an override knows it is unscripted.
    // Assigning nullptr to a script therefore restores the default behaviour.
    std::function<int()> setPin;
    std::function<int()> changePin;
    // The script fills the token buffer itself, up to kPinTokenSize bytes, and returns the result
    // code.
    std::function<int(std::uint8_t* token)> getPinToken;
    std::function<int()> reset;
    std::function<int()> setInterfaces;
    std::function<int(int* retries, int* verified)> fingerprintStatus;
    std::function<int(std::uint8_t* token, int* retries)> verify;
    // Serves both EnrollFingerprint and EnrollFirstFingerprint, which also share enrollCalls.
    std::function<int()> enroll;
    // Returns the progress value, not a result code; a scripted progress call itself reports 0.
    std::function<std::uint8_t()> enrollProgress;
    std::function<int()> cancel;
    std::function<int(FingerprintList* list)> enumerate;
    std::function<int(int id, const char* name)> rename;
    std::function<int(int id)> deleteFingerprint;
    std::function<int()> writeHotp;
    std::function<int()> deleteHotp;
    std::function<int()> setKeypad;
    std::function<int(char* text, int* length)> generateSeed;
    // Unscripted finger status, verification, enrolment progress and cancels go to the key too.
    bool forwardFingers = false;

    // Atomic so that a test can read a count while a device call is still held on another thread.
    std::atomic<int> setPinCalls{0};
    std::atomic<int> changePinCalls{0};
    std::atomic<int> tokenCalls{0};
    std::atomic<int> setInterfacesCalls{0};
    std::atomic<int> statusCalls{0};
    std::atomic<int> cancelCalls{0};
    std::atomic<int> enumerateCalls{0};
    std::atomic<int> renameCalls{0};
    std::atomic<int> deleteCalls{0};
    std::atomic<int> writeHotpCalls{0};
    std::atomic<int> hotpOptionCalls{0};
    std::atomic<int> keypadCalls{0};
    std::atomic<int> enrollCalls{0};
    // What the last calls carried.
    std::string lastName;
    std::string lastSecret;
    int lastSecretLength = 0;
    int lastDigits = 0;
    // Stays -1 until the first SetHotpOption, so a passed 0 can be told from no call.
    int lastAutoEnter = -1;
    // Set by both rename and delete; -1 until one of them runs.
    int lastId = -1;
    std::uint8_t lastSlot = 0;
    std::atomic<int> lastCancelMode{0};

    int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) override
    {
        return SystemManageDevice()->GetDeviceInfo(handle, info);
    }
    int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond) override
    {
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
    int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified) override
    {
        ++statusCalls;
        if (fingerprintStatus) {
            // The script is not given firstValue, so a scripted status leaves it as the caller set
            // it.
            return fingerprintStatus(retries, verified);
        }
        // With neither script nor forwarding the answer is 1, not 0, and no output is written.
        return forwardFingers
                   ? SystemManageDevice()->GetFingerprintStatus(handle, firstValue, retries, verified)
                   : 1;
    }
    int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries) override
    {
        if (verify) {
            return verify(token, retries);
        }
        return forwardFingers ? SystemManageDevice()->VerifyFingerprint(handle, token, retries) : 1;
    }
    int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name,
                          const std::uint8_t* token) override
    {
        ++enrollCalls;
        lastSlot = slot;
        // Copied into a string, so it can be checked after the caller's buffer has gone.
        // RenameFingerprint writes the same field.
        lastName = name;
        return enroll ? enroll() : SystemManageDevice()->EnrollFingerprint(handle, slot, name, token);
    }
    int EnrollFirstFingerprint(DeviceHandle handle) override
    {
        // This call carries no slot or name, so lastSlot and lastName keep what an earlier
        // enrolment left.
        ++enrollCalls;
        return enroll ? enroll() : SystemManageDevice()->EnrollFirstFingerprint(handle);
    }
    int GetEnrollProgress(DeviceHandle handle, std::uint8_t* progress) override
    {
        // A script wins over forwarding. Without either, the call succeeds with progress 0; with a
        // script that returns 50, *progress becomes 50 and the result is still 0.
        if (!enrollProgress && forwardFingers) {
            return SystemManageDevice()->GetEnrollProgress(handle, progress);
        }
        *progress = enrollProgress ? enrollProgress() : 0;
        return 0;
    }
    int CancelFingerprintOperation(DeviceHandle handle, int mode) override
    {
        // Stored before the count rises, so a test that waits for cancelCalls to grow then reads
        // the mode of that cancel and not of the one before.
        lastCancelMode = mode;
        ++cancelCalls;
        if (cancel) {
            return cancel();
        }
        // An idle cancel succeeds with 0, while idle status and verification calls answer 1.
        return forwardFingers ? SystemManageDevice()->CancelFingerprintOperation(handle, mode) : 0;
    }
    int EnumerateFingerprints(DeviceHandle handle, FingerprintList* list, const std::uint8_t* token) override
    {
        ++enumerateCalls;
        return enumerate ? enumerate(list) : SystemManageDevice()->EnumerateFingerprints(handle, list, token);
    }
    int RenameFingerprint(DeviceHandle handle, int id, const char* name, const std::uint8_t* token) override
    {
        ++renameCalls;
        lastId = id;
        lastName = name;
        return rename ? rename(id, name) : SystemManageDevice()->RenameFingerprint(handle, id, name, token);
    }
    int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token) override
    {
        ++deleteCalls;
        lastId = id;
        return deleteFingerprint ? deleteFingerprint(id)
                                 : SystemManageDevice()->DeleteFingerprint(handle, id, token);
    }
    int WriteHotpSecret(DeviceHandle handle, const char* secret, int secretLength, int digits) override
    {
        ++writeHotpCalls;
        lastSecret = secret;
        // Kept apart from lastSecret, whose own length comes from the terminating zero, so a test
        // can compare the two.
        lastSecretLength = secretLength;
        lastDigits = digits;
        return writeHotp ? writeHotp()
                         : SystemManageDevice()->WriteHotpSecret(handle, secret, secretLength, digits);
    }
    int DeleteHotpSecret(DeviceHandle handle) override
    {
        return deleteHotp ? deleteHotp() : SystemManageDevice()->DeleteHotpSecret(handle);
    }
    void SetHotpOption(DeviceHandle handle, int autoEnter) override
    {
        ++hotpOptionCalls;
        lastAutoEnter = autoEnter;
        // There is no result to script, so the option is recorded and then always passed on.
        SystemManageDevice()->SetHotpOption(handle, autoEnter);
    }
    int SetNumericKeypad(DeviceHandle handle, int enabled) override
    {
        ++keypadCalls;
        return setKeypad ? setKeypad() : SystemManageDevice()->SetNumericKeypad(handle, enabled);
    }
    int GenerateOtpSeed(DeviceHandle handle, char* text, int* length) override
    {
        // A script has to write both the text and its length, since nothing is filled in after it
        // returns.
        return generateSeed ? generateSeed(text, length)
                            : SystemManageDevice()->GenerateOtpSeed(handle, text, length);
    }
};
