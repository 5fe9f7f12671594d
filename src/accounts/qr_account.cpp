/*
 * Turns a list of decoded texts into at most one account. Texts with the otpauth scheme are parsed
 * into a holder that wipes their secrets. A single parsed account is taken directly, while several
 * go to the caller's choice function, and the one taken then has its settings read. A bare secret
 * parameter is looked for only when no text has that scheme.
 */
#include "accounts/qr_account.h"

#include "crypto/wiped_buffers.h"

namespace {

// The account URIs read from the texts; their secrets are wiped whichever way the choice ends.
class ReadAccounts
{
public:
    explicit ReadAccounts(std::size_t most) { m_accounts.reserve(most); }
    ReadAccounts(const ReadAccounts&) = delete;
    ReadAccounts& operator=(const ReadAccounts&) = delete;
    ~ReadAccounts()
    {
        for (OtpAuthAccount& account : m_accounts) {
            WipeString(account.secret);
        }
    }

    // Room was reserved for every text, so no secret is left behind in a block given up.
    void add(OtpAuthAccount& account)
    {
        m_accounts.push_back(std::move(account));
        // Moving a short string copies its characters, so the source is wiped too.
        WipeString(account.secret);
    }
    std::vector<OtpAuthAccount>& accounts() { return m_accounts; }

private:
    std::vector<OtpAuthAccount> m_accounts;
};

} // namespace

QrAccount::~QrAccount()
{
    WipeString(account.secret);
}

QrAccount ChooseQrAccount(const std::vector<std::string>& texts, const QrAccountChoice& choose)
{
    QrAccount chosen;
    if (texts.empty()) {
        return chosen;
    }
    ReadAccounts read(texts.size());
    bool anyUri = false;
    std::string firstRefusal;
    for (const std::string& text : texts) {
        if (!HasOtpAuthScheme(text)) {
            continue;
        }
        anyUri = true;
        std::string error;
        // A refused URI does not end the loop: one bad and one good URI give the good account
        // without a question. The first refusal's reason is reported only when no URI could be
        // parsed.
        if (std::optional<OtpAuthAccount> parsed = ParseOtpAuthUri(text, error)) {
            read.add(*parsed);
        } else if (firstRefusal.empty()) {
            firstRefusal = error;
        }
    }

    if (anyUri) {
        std::vector<OtpAuthAccount>& accounts = read.accounts();
        if (accounts.empty()) {
            chosen.outcome = QrAccount::Outcome::Refused;
            chosen.reason = firstRefusal;
            return chosen;
        }
        std::size_t index = 0;
        if (accounts.size() > 1) {
            std::vector<QrCandidate> candidates;
            candidates.reserve(accounts.size());
            for (const OtpAuthAccount& account : accounts) {
                candidates.push_back({account.issuer, account.name});
            }
            // Candidates keep the order of accounts, so the returned index fits both lists. An
            // empty function or an index past the end counts as cancelled: with two accounts, 0
            // and 1 are taken and 2 is not.
            const std::optional<std::size_t> picked = choose ? choose(candidates) : std::nullopt;
            if (!picked || *picked >= accounts.size()) {
                chosen.outcome = QrAccount::Outcome::Cancelled;
                return chosen;
            }
            index = *picked;
        }
        chosen.account = std::move(accounts[index]);
        WipeString(accounts[index].secret);
        if (ReadOtpAuthSettings(chosen.account, chosen.settings, chosen.reason)) {
            chosen.outcome = QrAccount::Outcome::Account;
        } else {
            chosen.outcome = QrAccount::Outcome::Refused;
            // The reason was filled by the settings reader; a refused account leaves without its
            // secret.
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
