// Sorting accounts as the accounts page does.
#include "account_order.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Joined without a separator, so "ab" + "c" and "a" + "bc" give equal keys.
std::string sortKey(const TotpAccount& account)
{
    std::string key = std::string(account.issuer) + account.name;
    for (char& c : key) {
        // tolower is undefined for negative values other than EOF, hence the unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

} // namespace

void SortAccounts(std::vector<TotpAccount>& accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const TotpAccount& a, const TotpAccount& b) { return sortKey(a) < sortKey(b); });
}
