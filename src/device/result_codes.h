// The one result-code space every device operation returns.
#pragma once

#include <cstdint>

// Codes above 0x7FFFFFFF are carried in the int as their two's-complement bit pattern.
constexpr int ResultFromBits(std::uint32_t bits)
{
    return static_cast<int>(bits);
}

inline constexpr int kResultOk = 0;
// The reply has an unexpected shape: wrong CTAPHID command or channel, wrong length,
// a missing CBOR key, a reply too short to carry a status word, ...
inline constexpr int kResultProtocolError = 1;
// CTAPHID transport failure, registry not ready, allocation failure while opening.
inline constexpr int kResultTransportError = -1;
// EnumerateDevices: the output buffer is smaller than the list.
inline constexpr int kResultBufferTooSmall = 0x1000;
// A null pointer, a string too long or empty, a value out of range, or a handle with no record.
inline constexpr int kResultInvalidArgument = 0x1001;
// The transport found the key unplugged (or re-plugged, which leaves the handle stale); the
// key's record is gone and a fresh enumeration and OpenDevice reach it again. Outside the
// CTAP2 and OS-error range, and its low 16 bits are neither 0x6FF8 nor 0x6FF9.
inline constexpr int kResultDeviceGone = 0x1002;
// ResetDevice: the key reported CTAP2 status 0x2F (user action timed out) / 0x30 (not allowed).
inline constexpr int kResultResetTimedOut = 0x1010;
inline constexpr int kResultResetNotAllowed = 0x1011;
// EnrollFingerprint: template slot 0xFF refused.
inline constexpr int kResultEnrollSlotRefused = 0x2001;
// VerifyFingerprint: the finger was not recognised.
inline constexpr int kResultFingerNotRecognised = 0x2002;
// VerifyFingerprint in CTAP2 mode: the key reported CTAP2 status 0x2F.
inline constexpr int kResultVerifyTimedOut = 0x6FF9;

// The key answered an APDU with a status word other than 0x9000.
inline constexpr std::uint32_t kStatusWordResultBase = 0xE0610000;
constexpr int StatusWordResult(std::uint16_t statusWord)
{
    return ResultFromBits(kStatusWordResultBase | statusWord);
}
inline constexpr std::uint16_t kStatusWordSuccess = 0x9000;
// Nothing stored (an empty account or fingerprint list counts as success where it is listed).
inline constexpr int kResultNothingStored = StatusWordResult(0x6A83);
// The operation was cancelled: low 16 bits 0x6FF8.
inline constexpr int kResultCancelled = StatusWordResult(0x6FF8);
// The key waited for a touch or a finger in vain: low 16 bits 0x6FF9.
inline constexpr int kResultUserActionTimedOut = StatusWordResult(0x6FF9);

// Feature-report framing error: chunk too long, out of sequence, or with an unknown control value.
inline constexpr int kResultFramingError = ResultFromBits(0x80619FFB);

// Failures inside the crypto facade are 0xE060xxxx.
inline constexpr std::uint32_t kCryptoResultBase = 0xE0600000;

// CTAP2 status bytes that PIN and fingerprint commands return unchanged.
inline constexpr int kCtap2UserActionTimeout = 0x2F;
inline constexpr int kCtap2NotAllowed = 0x30;
inline constexpr int kCtap2PinInvalid = 0x31;
inline constexpr int kCtap2PinBlocked = 0x32;
inline constexpr int kCtap2PinAuthInvalid = 0x33;
inline constexpr int kCtap2PinAuthBlocked = 0x34;
inline constexpr int kCtap2PinNotSet = 0x35;

// Operating-system errors from opening and from report I/O.
inline constexpr int kResultFileNotFound = 2;
inline constexpr int kResultAccessDenied = 5;
inline constexpr int kResultCrcError = 23;
inline constexpr int kResultSharingViolation = 32; // another program holds the key exclusively
inline constexpr int kResultGeneralFailure = 31;
inline constexpr int kResultSemaphoreTimeout = 121;

// The low 16 bits, which tell the cancelled and timed-out results apart from the rest.
constexpr std::uint16_t ResultLowWord(int result)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(result) & 0xFFFF);
}

// Whether a failed command may still have been carried out by the key: its answer was lost or
// not understood, or the key left mid-way. A refusal from the key itself (a status word), a
// failure before anything was sent (a bad argument, the crypto facade) and success settle it.
constexpr bool ResultLeavesOutcomeOpen(int result)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(result);
    const std::uint32_t family = bits & 0xFFFF0000;
    return result != kResultOk && result != kResultInvalidArgument && result != kResultBufferTooSmall &&
           family != kStatusWordResultBase && family != kCryptoResultBase;
}
