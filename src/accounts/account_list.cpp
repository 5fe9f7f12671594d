/*
 * Works on fixed-size account lists in which the pair of name and issuer identifies a record.
 * FindAccount is the lookup that the inserting, removing and merging functions build on. A listing
 * of known accounts goes through ApplyListingCodes, which changes codes in place; one with other
 * accounts goes through FollowListing, which builds a new list and then applies the codes in the
 * same way. The marks in each record decide whether a listing may replace its code.
 */
#include "accounts/account_list.h"

#include "accounts/account_settings.h"
#include "accounts/account_text.h"
#include "accounts/code_display.h"
#include "crypto/wiped_buffers.h"
#include "device/account_order.h"

#include <algorithm>
#include <cstring>

namespace {

bool coversPeriod(const TotpAccount& account, RefreshMode mode)
{
    // A half-minute refresh reaches 30-second accounts only; the other modes reach every period
    // except 1, so a 60-second account is passed over by the first and covered by the rest.
    return mode == RefreshMode::HalfMinute ? account.period == 30 : account.period != 1;
}

void setCode(TotpAccount& account, const char* code)
{
    WipeMemory(account.code, sizeof account.code);
    // Copies one byte less than the field holds, so the last byte stays zero from the wipe and
    // ends the text even when the code is too long.
    std::strncpy(account.code, code, sizeof account.code - 1);
}

} // namespace

void SortAccounts(TotpAccountList& list)
{
    ::SortAccounts(list.accounts, std::clamp(list.count, 0, kMaxTotpAccounts));
}

int FindAccount(const TotpAccountList& list, const char* name, const char* issuer)
{
    for (int i = 0; i < list.count && i < kMaxTotpAccounts; ++i) {
        if (IsAccount(list.accounts[i], name, issuer)) {
            return i;
        }
    }
    return -1;
}

bool PutAccount(TotpAccountList& list, const TotpAccount& account)
{
    // The lookup comes before the check for room, so a full list can still replace an account it
    // already has.
    const int existing = FindAccount(list, account.name, account.issuer);
    if (existing >= 0) {
        list.accounts[existing] = account;
        return true;
    }
    if (list.count >= kMaxTotpAccounts) {
        return false;
    }
    list.accounts[list.count++] = account;
    return true;
}

void RemoveAccount(TotpAccountList& list, const char* name, const char* issuer)
{
    const int position = FindAccount(list, name, issuer);
    if (position < 0) {
        return;
    }
    // Removing position 1 of 4 moves records 2 and 3 down to 1 and 2. Slot 3 then still holds a
    // copy of the last record with its code, so it is wiped once the count has dropped to 3.
    std::copy(list.accounts + position + 1, list.accounts + list.count, list.accounts + position);
    --list.count;
    WipeMemory(&list.accounts[list.count], sizeof(TotpAccount));
}

void FilterAccounts(const TotpAccountList& source, const QString& searchText, TotpAccountList& results)
{
    const QString needle = searchText.toUpper();
    // The results are wiped before the source is read, so the two must be different lists.
    WipeMemory(&results, sizeof results);
    for (int i = 0; i < source.count && i < kMaxTotpAccounts; ++i) {
        if (AccountLabel(source.accounts[i]).toUpper().contains(needle)) {
            results.accounts[results.count++] = source.accounts[i];
        }
    }
}

void ApplyListingCodes(TotpAccountList& stored, const TotpAccountList& fresh, RefreshMode mode)
{
    for (int f = 0; f < fresh.count && f < kMaxTotpAccounts; ++f) {
        const TotpAccount& listed = fresh.accounts[f];
        const int s = FindAccount(stored, listed.name, listed.issuer);
        if (s < 0 || !coversPeriod(stored.accounts[s], mode)) {
            continue;
        }
        TotpAccount& account = stored.accounts[s];
        // A code fetched for the next step survives one listing and loses its mark here, so the
        // listing after that replaces it. An event code is left alone for as long as its state is
        // not kEventCodeNone.
        if (account.nextPeriodCode != 0 || account.eventCodeState != kEventCodeNone) {
            account.nextPeriodCode = 0;
        } else {
            setCode(account, listed.code);
        }
    }
}

bool SameListedAccount(const TotpAccount& a, const TotpAccount& b)
{
    return IsAccount(a, b.name, b.issuer) && SettingsOf(a) == SettingsOf(b);
}

bool SameAccounts(const TotpAccountList& a, const TotpAccountList& b)
{
    if (a.count != b.count) {
        return false;
    }
    // Order plays no part. With equal counts, finding each account of one list in the other is
    // enough, provided no pair of name and issuer occurs twice in a list.
    for (int i = 0; i < a.count && i < kMaxTotpAccounts; ++i) {
        const int other = FindAccount(b, a.accounts[i].name, a.accounts[i].issuer);
        if (other < 0 || !SameListedAccount(a.accounts[i], b.accounts[other])) {
            return false;
        }
    }
    return true;
}

void FollowListing(const TotpAccountList& stored, const TotpAccountList& fresh, RefreshMode mode,
                   TotpAccountList& followed)
{
    // Wiped before the inputs are read, so followed must be neither stored nor fresh.
    WipeMemory(&followed, sizeof followed);
    for (int f = 0; f < fresh.count && f < kMaxTotpAccounts; ++f) {
        TotpAccount account = fresh.accounts[f];
        const int s = FindAccount(stored, account.name, account.issuer);
        // An account overwritten with other settings is a new account: nothing of the old
        // one's code or marks fits it.
        if (s >= 0 && SameListedAccount(stored.accounts[s], account)) {
            const TotpAccount& kept = stored.accounts[s];
            std::memcpy(account.code, kept.code, sizeof account.code);
            account.nextPeriodCode = kept.nextPeriodCode;
            account.eventCodeState = kept.eventCodeState;
            account.eventCodeGuard = kept.eventCodeGuard;
        }
        followed.accounts[followed.count++] = account;
        // The local copy carries a code, so it is wiped in each round.
        WipeMemory(&account, sizeof account);
    }
    // New accounts already hold the listing's code; the others take it as without the change.
    ApplyListingCodes(followed, fresh, mode);
    SortAccounts(followed);
}

void EndNextStepMarks(TotpAccountList& list, RefreshMode mode)
{
    for (int i = 0; i < list.count && i < kMaxTotpAccounts; ++i) {
        TotpAccount& account = list.accounts[i];
        // A reload clears the mark of every account, whatever its period.
        if (mode == RefreshMode::Reload || coversPeriod(account, mode)) {
            account.nextPeriodCode = 0;
        }
    }
}

void TickEventCodeGuards(TotpAccountList& list)
{
    for (int i = 0; i < list.count && i < kMaxTotpAccounts; ++i) {
        TotpAccount& account = list.accounts[i];
        if (account.isTotp != 0 || account.eventCodeState != kEventCodeFresh) {
            continue;
        }
        // The code expires on the tick after the guard has reached 0: a guard of 2 goes to 1, then
        // 0, and the third tick expires it.
        if (account.eventCodeGuard == 0) {
            account.eventCodeState = kEventCodeExpired;
        } else {
            --account.eventCodeGuard;
        }
    }
}
