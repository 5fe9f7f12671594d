// How an account reads as text: names and issuers are UTF-8 bytes on the key, compared and
// upper-cased here with Unicode rules.
#pragma once

#include "device/totp_store.h"

#include <QString>

QString AccountName(const TotpAccount& account);
QString AccountIssuer(const TotpAccount& account);

// issuer + "(" + name + ")": what the search matches, the tooltip shows and the caption
// shortens.
QString AccountLabel(const TotpAccount& account);

// The tile's title: the issuer, or the name when there is no issuer.
QString TileTitle(const TotpAccount& account);

// The badge letter: the title's first character in upper case; empty for an empty title.
QString BadgeLetter(const QString& title);

// Drops whole characters from the end until the text's length in UTF-8 (the 8-bit encoding
// here), with a terminating NUL, is below kCaptionByteLimit: at most 16 bytes remain.
QString ShortenCaption(const QString& caption);
inline constexpr int kCaptionByteLimit = 18;

// Whether the account is the one named by the pair, compared as exact byte strings.
bool IsAccount(const TotpAccount& account, const char* name, const char* issuer);
