// The one order of accounts wherever a list of them is shown: by issuer followed directly by
// name, compared code point by code point after Unicode simple
// case folding; accounts with equal keys keep the key's order.
#pragma once

#include "device/totp_store.h"

#include <vector>

// Whether a sorts before b.
bool AccountSortsBefore(const TotpAccount& a, const TotpAccount& b);

void SortAccounts(TotpAccount* accounts, int count);
void SortAccounts(std::vector<TotpAccount>& accounts);
