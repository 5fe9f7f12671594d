/*
 * Forwards each account-store command, arguments unchanged, to the global function of the same
 * name and returns its result as it is. Callers get the one shared object from SystemAccountStore
 * and see only the AccountStoreDevice interface.
 */
#include "accounts/account_store_device.h"

namespace {

class SystemStore final : public AccountStoreDevice
{
public:
    int ListTotpAccounts(DeviceHandle handle, TotpAccountList* list, int* count) override
    {
        // The leading :: is needed here and in the methods below: without it the name would find
        // the member itself, which would call itself without end.
        return ::ListTotpAccounts(handle, list, count);
    }
    int CalculateTotp(DeviceHandle handle, const char* name, const char* issuer, unsigned period, char* code,
                      std::size_t capacity) override
    {
        return ::CalculateTotp(handle, name, issuer, period, code, capacity);
    }
    int CalculateTotpAfterTouch(DeviceHandle handle, const char* name, const char* issuer, char* code,
                                std::size_t capacity) override
    {
        return ::CalculateTotpAfterTouch(handle, name, issuer, code, capacity);
    }
    int AddTotpAccount(DeviceHandle handle, const char* name, const char* issuer, const char* secret,
                       int otpType, int algorithm, unsigned period, unsigned digits,
                       int touchRequired) override
    {
        return ::AddTotpAccount(handle, name, issuer, secret, otpType, algorithm, period, digits,
                                touchRequired);
    }
    int DeleteTotpAccount(DeviceHandle handle, const char* name, const char* issuer) override
    {
        return ::DeleteTotpAccount(handle, name, issuer);
    }
};

} // namespace

AccountStoreDevice& SystemAccountStore()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference but must not delete it.
    static SystemStore store;
    return store;
}
