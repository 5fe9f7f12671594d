/*
 * Asks the key for its list once and judges from the first record with the same name and issuer
 * whether an add arrived. A failed listing gives Unknown, and a list without a match gives
 * NotOnKey.
 */
#include "accounts/account_presence.h"

#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"

AccountPresence FindAccountOnKey(AccountStoreDevice& store, DeviceHandle device, const std::string& name,
                                 const std::string& issuer, const AccountSettings& sent, bool overwrite,
                                 const std::optional<AccountSettings>& replaced)
{
    Wiped<TotpAccountList> listed; // it carries the current codes
    int count = 0;
    if (store.ListTotpAccounts(device, &listed.value, &count) != kResultOk) {
        return AccountPresence::Unknown;
    }
    for (int i = 0; i < listed.value.count && i < kMaxTotpAccounts; ++i) {
        const TotpAccount& account = listed.value.accounts[i];
        if (name != account.name || issuer != account.issuer) {
            continue;
        }
        if (SettingsOf(account) != sent) {
            return AccountPresence::OldMayRemain;
        }
        // Matching settings prove an overwrite only if the old ones are known to differ: going
        // from 6 digits to 8 shows, going from 8 to 8 does not.
        if (overwrite && (!replaced || *replaced == sent)) {
            return AccountPresence::OldMayRemain;
        }
        return AccountPresence::OnKey;
    }
    return AccountPresence::NotOnKey;
}
