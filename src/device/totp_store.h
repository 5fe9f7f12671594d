// The key's store of one-time-password accounts: list with current codes, compute one
// code, add and delete.
#pragma once

#include "device/device_handle.h"

#include <cstddef>
#include <cstdint>

inline constexpr int kMaxTotpAccounts = 50;
inline constexpr int kAccountTextSize = 65; // 64 bytes and a NUL
inline constexpr int kAccountCodeSize = 18; // 17 characters and a NUL

inline constexpr int kAlgorithmSha1 = 1;
inline constexpr int kAlgorithmSha256 = 2;
inline constexpr int kOtpTypeTotp = 1; // any other otpType is event-based

struct TotpAccount
{
    char name[kAccountTextSize];
    char issuer[kAccountTextSize];
    char code[kAccountCodeSize]; // empty when the key gave none
    std::int32_t isTotp;         // 1 time-based, 0 event-based
    std::int32_t algorithm;      // kAlgorithmSha1 or kAlgorithmSha256
    std::int32_t period;
    std::int32_t digits;
    std::int32_t touchRequired;
    // Not the key's: the device layer leaves them zero for the caller's own use.
    std::int32_t nextPeriodCode;
    std::int32_t eventCodeState;
    std::int32_t eventCodeGuard;
};

struct TotpAccountList
{
    std::int32_t count;
    TotpAccount accounts[kMaxTotpAccounts];
};

// Initialisation vector of the account store's encrypted add and delete, which the key
// expects unchanged.
inline constexpr std::uint8_t kAccountStoreIv[16] = {0x5A, 0x1F, 0x3C, 0x88, 0x07, 0xE2, 0x94, 0x6B,
                                                     0xD1, 0x20, 0x4E, 0x73, 0xB9, 0x0C, 0x65, 0xAF};

// Lists the accounts with the codes the key computes for now. list and count may be null.
// An empty store gives 0 with count 0. At most kMaxTotpAccounts records are kept.
int ListTotpAccounts(DeviceHandle handle, TotpAccountList* list, int* count);

// Writes the current code of a time-based account into code (capacity bytes, NUL-terminated);
// within 5 seconds of the step's end the next step's code.
int CalculateTotp(DeviceHandle handle, const char* name, const char* issuer, unsigned period, char* code,
                  std::size_t capacity);

// Asks the key for a code that needs its button (or an event-based code) and waits for it.
// kResultUserActionTimedOut when the button was not pressed.
int CalculateTotpAfterTouch(DeviceHandle handle, const char* name, const char* issuer, char* code,
                            std::size_t capacity);

// Adds (or replaces) an account. otpType kOtpTypeTotp or event-based; algorithm 1 or 2;
// digits 4 to 10; secret is Base32 text decoding to 1 to 64 bytes. Invalid arguments, and
// an account too long for one command, give kResultInvalidArgument before any I/O.
int AddTotpAccount(DeviceHandle handle, const char* name, const char* issuer, const char* secret, int otpType,
                   int algorithm, unsigned period, unsigned digits, int touchRequired);

int DeleteTotpAccount(DeviceHandle handle, const char* name, const char* issuer);
