// The fingerprint state of each opened key, kept in its record, and the cancel requests of the
// CTAP2 enrolments running on it. Every accessor may be called from any thread.
#pragma once

#include "device/device_handle.h"

#include <cstdint>

// The bioMode this key's last GetDeviceInfo read: 1 selects the CTAP2 biometric fingerprint
// commands, anything else the maker's fingerprint commands. 0 for a handle with no record.
std::uint8_t GetBioMode(DeviceHandle handle);
// Returns 0, or kResultInvalidArgument for a handle with no record.
int SetBioMode(DeviceHandle handle, std::uint8_t mode);

// The samples the CTAP2 enrolment running on this key (or its last one) still needs; 0 for a
// handle with no record.
std::uint8_t GetRemainingSamples(DeviceHandle handle);

// Asks the CTAP2 enrolments running on this key now to cancel themselves over CTAPHID, which
// each does when it next takes up the request. With none running the request is dropped: it
// never reaches a later enrolment, nor one on another key.
void RequestEnrollmentCancel(DeviceHandle handle);
// Whether an enrolment running on this key has a cancel it has not taken up yet.
bool IsEnrollmentCancelRequested(DeviceHandle handle);

// One CTAP2 enrolment on a key, for as long as it runs.
class RunningEnrollment
{
public:
    // Starts with `samples` still needed.
    RunningEnrollment(DeviceHandle handle, std::uint8_t samples);
    ~RunningEnrollment();
    RunningEnrollment(const RunningEnrollment&) = delete;
    RunningEnrollment& operator=(const RunningEnrollment&) = delete;

    // Whether a cancel was requested for this enrolment; clears it when it was.
    bool takeCancel();

    // Also what GetRemainingSamples reports for the key.
    void setRemainingSamples(std::uint8_t remaining);
    std::uint8_t remainingSamples() const { return m_remaining; }

private:
    DeviceHandle m_handle;
    std::uint64_t m_id;
    std::uint8_t m_remaining = 0;
};
