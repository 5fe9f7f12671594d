// Whether an account is on the key, read from the key's own list: what a failed add leaves
// open when its answer was lost.
#pragma once

#include "accounts/account_settings.h"
#include "accounts/account_store_device.h"
#include "device/device_handle.h"

#include <optional>
#include <string>

enum class AccountPresence
{
    OnKey,        // listed with the settings the add sent, and the add made the difference
    NotOnKey,     // not listed
    OldMayRemain, // listed, but the listing cannot show that it is the account sent
    Unknown,      // the key could not be listed
};

// `sent`: the settings the add sent. `replaced`: when the add overwrote an account, that
// account's settings as last listed (none when unknown). The listing shows settings, not
// secrets: an overwrite with unchanged settings cannot be told from the old account.
AccountPresence FindAccountOnKey(AccountStoreDevice& store, DeviceHandle device, const std::string& name,
                                 const std::string& issuer, const AccountSettings& sent, bool overwrite,
                                 const std::optional<AccountSettings>& replaced);
