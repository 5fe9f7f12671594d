// The key's account-store commands the accounts page sends, behind an interface so that a
// test can hold a command while it runs.
#pragma once

#include "device/device_handle.h"
#include "device/totp_store.h"

#include <cstddef>

class AccountStoreDevice
{
public:
    virtual ~AccountStoreDevice() = default;

    virtual int ListTotpAccounts(DeviceHandle handle, TotpAccountList* list, int* count) = 0;
    virtual int CalculateTotp(DeviceHandle handle, const char* name, const char* issuer, unsigned period,
                              char* code, std::size_t capacity) = 0;
    virtual int CalculateTotpAfterTouch(DeviceHandle handle, const char* name, const char* issuer, char* code,
                                        std::size_t capacity) = 0;
    virtual int AddTotpAccount(DeviceHandle handle, const char* name, const char* issuer, const char* secret,
                               int otpType, int algorithm, unsigned period, unsigned digits,
                               int touchRequired) = 0;
    virtual int DeleteTotpAccount(DeviceHandle handle, const char* name, const char* issuer) = 0;
};

// The device layer itself.
AccountStoreDevice& SystemAccountStore();
