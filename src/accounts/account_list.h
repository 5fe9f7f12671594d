// The operations on a list of accounts that the accounts page keeps: sorting, finding,
// inserting, removing, filtering and taking fresh codes from a listing.
#pragma once

#include "accounts/refresh_mode.h"
#include "device/totp_store.h"

#include <QString>

// Ascending by issuer followed directly by name, without regard to case; records with equal
// keys keep their order.
void SortAccounts(TotpAccountList& list);

// Position of the account with this (name, issuer), or -1.
int FindAccount(const TotpAccountList& list, const char* name, const char* issuer);

// Replaces the account with the same (name, issuer), or appends it. Returns false, leaving
// the list as it was, when the list is full.
bool PutAccount(TotpAccountList& list, const TotpAccount& account);

// Removes the account with this (name, issuer), closing the gap; a list without it stays
// unchanged.
void RemoveAccount(TotpAccountList& list, const char* name, const char* issuer);

// The accounts of source whose issuer(name) contains searchText without regard to case, in
// source order.
void FilterAccounts(const TotpAccountList& source, const QString& searchText, TotpAccountList& results);

// Takes the codes of a periodic listing: HalfMinute updates the 30-second accounts,
// FullMinute every time-based one. A code fetched for the next time step, or a fresh
// event code, is kept once (and loses its next-step mark); any other code is replaced by the
// listing's, so an account the listing gives no code for becomes empty again.
void ApplyListingCodes(TotpAccountList& stored, const TotpAccountList& fresh, RefreshMode mode);

// Whether two records are the same account as the key lists it: name, issuer and every
// setting the listing carries (type, algorithm, period, digits, touch); codes aside.
bool SameListedAccount(const TotpAccount& a, const TotpAccount& b);

// Whether both lists hold the same set of accounts, compared as SameListedAccount does.
bool SameAccounts(const TotpAccountList& a, const TotpAccountList& b);

// The list a periodic listing of other accounts than those stored calls for, sorted: the
// listing's accounts, those also stored with the same settings keeping their stored code and
// the page's marks before the listing's codes are taken as ApplyListingCodes does; new ones,
// and ones overwritten with other settings, with the listing's record and code.
void FollowListing(const TotpAccountList& stored, const TotpAccountList& fresh, RefreshMode mode,
                   TotpAccountList& followed);

// A refresh of this mode was due at a step boundary but brought no listing (it failed, or the
// page held it back): a code fetched for the step that has now begun is that step's code and
// loses its next-step mark, so that the next listing replaces it rather than keeping it into
// a later step.
void EndNextStepMarks(TotpAccountList& list, RefreshMode mode);

// The one-second tick of fresh event codes: the guard counts down, then the code expires.
void TickEventCodeGuards(TotpAccountList& list);
