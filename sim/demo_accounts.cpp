// The demonstration accounts (fixed secrets, so that their codes can be checked elsewhere).
#include "sim/demo_accounts.h"

#include <cstring>

namespace sim {

namespace {

// The secret is the text's own bytes, with no Base32 decoding, and strlen leaves out the
// terminating zero. Fields not set here keep the defaults of OtpAccount, which the callers then
// change where needed.
OtpAccount account(const char* issuer, const char* name, const char* secret)
{
    OtpAccount a;
    a.issuer = issuer;
    a.name = name;
    a.secret = SecretBytes(reinterpret_cast<const std::uint8_t*>(secret), std::strlen(secret));
    return a;
}

} // namespace

std::vector<OtpAccount> demoAccounts()
{
    std::vector<OtpAccount> accounts;
    accounts.push_back(account("Example Mail [A]", "alice@example.com", "12345678901234567890"));

    OtpAccount touch = account("Payroll", "alice", "touch-demo-secret-01");
    touch.touchRequired = true;
    accounts.push_back(std::move(touch));

    OtpAccount counter = account("VPN Gateway", "alice.vpn", "counter-demo-secret!");
    // An event-based account moves on by a counter and not by the clock, so its period is no
    // length of time.
    counter.timeBased = false;
    counter.period = 1;
    accounts.push_back(std::move(counter));

    // The 32-character secret is as long as a SHA-256 digest; the 20-character secrets of the
    // other accounts match SHA-1's digest length.
    OtpAccount strong = account("Cloud Console", "admin", "12345678901234567890123456789012");
    strong.algorithm = HashAlgorithm::Sha256;
    strong.digits = 8;
    strong.period = 60;
    accounts.push_back(std::move(strong));

    accounts.push_back(account("Forum", "alice_f", "forum-demo-secret-01"));
    accounts.push_back(account("Web Shop", "alice.shop", "shop-demo-secret-001"));
    accounts.push_back(account("Team Wiki", "alice", "wiki-demo-secret-001"));
    accounts.push_back(account("Code Hosting", "alice-dev", "code-demo-secret-001"));
    return accounts;
}

} // namespace sim
