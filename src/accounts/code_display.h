// What a tile shows of an account's code, and what its state calls for.
#pragma once

#include "device/totp_store.h"

#include <QString>

// eventCodeState of an event-based account.
inline constexpr int kEventCodeNone = 0;
inline constexpr int kEventCodeFresh = 1;   // just fetched: shown, copied by a click, not re-fetched
inline constexpr int kEventCodeExpired = 2; // its guard ran out; back to none on the next tick
inline constexpr int kEventCodeGuardSeconds = 5;

bool HasCode(const TotpAccount& account);
// A code needs the key's button: a touch account without a code, or an event-based one.
bool NeedsTouch(const TotpAccount& account);
// Shown as stars: a touch account without a code, or an event-based account without a code.
bool IsMasked(const TotpAccount& account);
bool HasFreshEventCode(const TotpAccount& account);

// The code line: stars when masked, else the code in two groups.
QString DisplayedCode(const TotpAccount& account);
// "*** ***" for 6 digits, "**** ****" for any other length.
QString MaskedCode(int digits);
// Two groups split by a space: 3 + 3 for 6 digits, 4 + 4 for 8, halves (the first the
// longer) for other lengths.
QString GroupCode(const QString& code, int digits);

enum class TileIcon
{
    None,
    Touch,   // double-click and press the button for a code
    Refresh, // event-based: double-click for the next code
};
TileIcon IconFor(const TotpAccount& account);

// The countdown ring: every time-based account except a touch account without a code.
bool ShowsCountdown(const TotpAccount& account);
// The elapsed part of the time step in degrees: 12 per second of a 30-second step, 6 per
// second of the minute for any other period.
int ElapsedDegrees(const TotpAccount& account, int secondsIn30, int secondsIn60);
