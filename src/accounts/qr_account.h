// Which account the add dialog fills from the texts of the QR codes it found (or of a pasted
// URI). An otpauth:// URI is taken whole or refused with the parser's reason; only a text that
// is no account URI at all may give a secret alone. Among several account URIs the user picks.
#pragma once

#include "device/otpauth_uri.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct QrAccount
{
    enum class Outcome
    {
        NoCode,     // nothing was decoded
        NoSecret,   // texts, but neither an account URI nor a "secret" parameter
        Account,    // account and settings are filled
        SecretOnly, // only account.secret is filled, from a text that is no account URI
        Refused,    // an account URI the parser or the key's settings refuse; see reason
        Cancelled,  // several accounts were offered and the user picked none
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

// An account URI among the texts, as the choice names it.
struct QrCandidate
{
    std::string issuer;
    std::string name;
};

// Asks which of several accounts to take: its index, or none when the user picked none.
using QrAccountChoice = std::function<std::optional<std::size_t>(const std::vector<QrCandidate>&)>;

// The account of the texts; `choose` is asked only when more than one account URI was read.
QrAccount ChooseQrAccount(const std::vector<std::string>& texts, const QrAccountChoice& choose);
