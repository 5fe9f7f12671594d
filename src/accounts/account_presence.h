// Whether an account is on the key, read from the key's own list: what a failed add leaves
// open when its answer was lost.
#pragma once

#include "accounts/account_store_device.h"
#include "device/device_handle.h"

#include <string>

enum class AccountPresence
{
    OnKey,
    NotOnKey,
    Unknown, // the key could not be listed
};

AccountPresence FindAccountOnKey(AccountStoreDevice& store, DeviceHandle device, const std::string& name,
                                 const std::string& issuer);
