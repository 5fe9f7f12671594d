// The order the accounts page shows accounts in: by issuer, then name, ignoring case.
#pragma once

#include "totp_store.h"

#include <vector>

// Sorts stably by the issuer followed directly by the name, compared without regard to the
// case of ASCII letters, so equal keys keep the key's order.
void SortAccounts(std::vector<TotpAccount>& accounts);
