#include "accounts/qr_account.h"

#include "crypto/wiped_buffers.h"
#include "device/account_input.h"

QrAccount::~QrAccount()
{
    WipeString(account.secret);
}

QrAccount ChooseQrAccount(const std::vector<std::string>& texts)
{
    QrAccount chosen;
    if (texts.empty()) {
        return chosen;
    }
    for (const std::string& text : texts) {
        std::string error;
        std::optional<OtpAuthAccount> parsed = ParseOtpAuthUri(text, error);
        if (!parsed) {
            continue;
        }
        chosen.account = std::move(*parsed);
        WipeString(parsed->secret);
        if (ReadOtpAuthSettings(chosen.account, chosen.settings, chosen.reason)) {
            chosen.outcome = QrAccount::Outcome::Account;
        } else {
            chosen.outcome = QrAccount::Outcome::Refused;
            WipeString(chosen.account.secret);
        }
        return chosen;
    }
    for (const std::string& text : texts) {
        if (std::optional<std::string> secret = FindSecretParameter(text)) {
            chosen.outcome = QrAccount::Outcome::SecretOnly;
            chosen.account.secret = std::move(*secret);
            WipeString(*secret);
            return chosen;
        }
    }
    chosen.outcome = QrAccount::Outcome::NoSecret;
    return chosen;
}
