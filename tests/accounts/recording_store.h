// The device layer's account-store commands, with each call's start and end recorded in
// order, so that a test can tell whether two of them overlapped.
#pragma once

#include "accounts/account_store_device.h"
#include "device/result_codes.h"

#include <mutex>
#include <string>
#include <vector>

// Passes each command on to SystemAccountStore() and logs a line before and after it. The lock is
// held only while a line is written, never during the command itself: otherwise it would force the
// calls into a row and hide the overlap. Two overlapping calls leave an order such as "list
// begin", "delete begin", "list end".
class RecordingStore : public AccountStoreDevice
{
public:
    int ListTotpAccounts(DeviceHandle handle, TotpAccountList* list, int* count) override
    {
        Log("list begin");
        int result = SystemAccountStore().ListTotpAccounts(handle, list, count);
        // The real listing has already run, so a broken one still reaches the key and still fills
        // the list.
        if (TakeBrokenListing()) {
            // As a reply cut short leaves it: the list holds what came before the break.
            if (result == kResultOk && list->count > 0) {
                // Three accounts become two; an empty list is left alone, so the count cannot drop
                // below zero. The separate `count` result stays as the device layer set it.
                --list->count;
            }
            result = kResultProtocolError;
        }
        Log("list end");
        return result;
    }
    int CalculateTotp(DeviceHandle handle, const char* name, const char* issuer, unsigned period, char* code,
                      std::size_t capacity) override
    {
        // The log names differ from the method names: "touch" stands for this command and "event"
        // for CalculateTotpAfterTouch.
        Log("touch begin");
        const int result = SystemAccountStore().CalculateTotp(handle, name, issuer, period, code, capacity);
        Log("touch end");
        return result;
    }
    int CalculateTotpAfterTouch(DeviceHandle handle, const char* name, const char* issuer, char* code,
                                std::size_t capacity) override
    {
        Log("event begin");
        const int result = SystemAccountStore().CalculateTotpAfterTouch(handle, name, issuer, code, capacity);
        Log("event end");
        return result;
    }
    int AddTotpAccount(DeviceHandle handle, const char* name, const char* issuer, const char* secret,
                       int otpType, int algorithm, unsigned period, unsigned digits,
                       int touchRequired) override
    {
        Log("add begin");
        const int result = SystemAccountStore().AddTotpAccount(handle, name, issuer, secret, otpType,
                                                               algorithm, period, digits, touchRequired);
        Log("add end");
        return result;
    }
    int DeleteTotpAccount(DeviceHandle handle, const char* name, const char* issuer) override
    {
        Log("delete begin");
        const int result = SystemAccountStore().DeleteTotpAccount(handle, name, issuer);
        Log("delete end");
        return result;
    }

    // Returns a copy made under the lock, so a test can look through it while other calls are
    // still being logged.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Compares whole entries: "list begin" counts listings started and "list end" those finished,
    // while "list" alone matches nothing.
    int Count(const std::string& call) const
    {
        std::lock_guard lock(m_lock);
        int count = 0;
        for (const std::string& logged : m_calls) {
            count += logged == call ? 1 : 0;
        }
        return count;
    }

    // The next `count` listings fail after having filled part of the list.
    void BreakListings(int count)
    {
        std::lock_guard lock(m_lock);
        // Replaces what was left of an earlier count; it does not add to it.
        m_brokenListings = count;
    }

private:
    // Checks and counts down under one lock, so two listings at once cannot both use up the last
    // failure. After BreakListings(1) the first call gives true and the next false.
    bool TakeBrokenListing()
    {
        std::lock_guard lock(m_lock);
        if (m_brokenListings == 0) {
            return false;
        }
        --m_brokenListings;
        return true;
    }

    void Log(const std::string& call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(call);
    }

    // Guards both the log and the failure count; mutable because the const readers lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    int m_brokenListings = 0;
};
