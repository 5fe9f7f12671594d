// What the key's listing tells of an account besides its name, issuer and code: the settings
// an add sends and an overwrite may change.
#pragma once

#include "device/totp_store.h"

struct AccountSettings
{
    int isTotp = 1;
    int algorithm = kAlgorithmSha1;
    int period = 30;
    int digits = 6;
    int touchRequired = 0;

    bool operator==(const AccountSettings&) const = default;
};

inline AccountSettings SettingsOf(const TotpAccount& account)
{
    return {account.isTotp, account.algorithm, account.period, account.digits, account.touchRequired};
}
