// Which account the add dialog fills from the texts of the QR codes it found (or of a pasted
// URI): the first account URI, else the first text with a "secret" parameter.
#pragma once

#include "device/otpauth_uri.h"

#include <string>
#include <vector>

struct QrAccount
{
    enum class Outcome
    {
        NoCode,     // nothing was decoded
        NoSecret,   // texts, but neither an account URI nor a "secret" parameter
        Account,    // account and settings are filled
        SecretOnly, // only account.secret is filled; the other boxes stay as they are
        Refused,    // an account URI with settings the application cannot show; see reason
    };

    QrAccount() = default;
    QrAccount(QrAccount&&) = default;
    QrAccount& operator=(QrAccount&&) = delete;
    ~QrAccount();

    Outcome outcome = Outcome::NoCode;
    OtpAuthAccount account;
    OtpAuthSettings settings;
    std::string reason;
};

QrAccount ChooseQrAccount(const std::vector<std::string>& texts);
