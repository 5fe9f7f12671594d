// Process-wide state of the fingerprint commands, kept with the transport state and cleared
// by the same ResetTransportState. Every accessor may be called from any thread.
#pragma once

#include <cstdint>

// The bioMode of the last GetDeviceInfo: 1 selects the CTAP2 biometric fingerprint
// commands, anything else the maker's fingerprint commands.
std::uint8_t GetBioMode();
void SetBioMode(std::uint8_t mode);

// The samples the running CTAP2 enrolment still needs.
std::uint8_t GetRemainingSamples();
void SetRemainingSamples(std::uint8_t remaining);

// A cancel asked of the running CTAP2 enrolment over CTAPHID, which cancels itself when it
// takes the request.
void SetEnrollmentCancel(bool requested);
bool IsEnrollmentCancelRequested();
// Whether a cancel was requested, clearing the request.
bool TakeEnrollmentCancel();
