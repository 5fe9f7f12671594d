/*
 * Derives what a tile shows from the state of one account, which it only reads. The predicates at
 * the top decide whether a code is present, masked or waiting for a touch, and the code text, icon
 * and countdown build on them.
 */
#include "accounts/code_display.h"

#include <cstring>

bool HasCode(const TotpAccount& account)
{
    return account.code[0] != '\0';
}

bool NeedsTouch(const TotpAccount& account)
{
    return account.touchRequired == 1 && (!HasCode(account) || account.isTotp == 0);
}

bool IsMasked(const TotpAccount& account)
{
    const bool touchWithoutCode = account.touchRequired == 1 && !HasCode(account) && account.isTotp == 1;
    const bool eventWithoutCode = account.isTotp == 0 && !HasCode(account);
    return touchWithoutCode || eventWithoutCode;
}

bool HasFreshEventCode(const TotpAccount& account)
{
    return account.eventCodeState == kEventCodeFresh;
}

QString DisplayedCode(const TotpAccount& account)
{
    if (IsMasked(account)) {
        return MaskedCode(account.digits);
    }
    // The bound ends the scan at kAccountCodeSize when no terminator comes before it.
    const auto length = static_cast<qsizetype>(strnlen(account.code, kAccountCodeSize));
    return GroupCode(QString::fromLatin1(account.code, length), account.digits);
}

QString MaskedCode(int digits)
{
    return digits == 6 ? QStringLiteral("*** ***") : QStringLiteral("**** ****");
}

QString GroupCode(const QString& code, int digits)
{
    // Rounded up, so 7 characters split as 4 + 3.
    qsizetype split = (code.size() + 1) / 2;
    if (digits == 6) {
        split = 3;
    } else if (digits == 8) {
        split = 4;
    }
    // With nothing left for a second group, no trailing space is added.
    if (code.size() <= split) {
        return code;
    }
    return code.left(split) + u' ' + code.mid(split);
}

TileIcon IconFor(const TotpAccount& account)
{
    // Tested first: an event-based account that requires touch also satisfies NeedsTouch, yet gets
    // Refresh.
    if (account.isTotp == 0) {
        return TileIcon::Refresh;
    }
    if (NeedsTouch(account)) {
        return TileIcon::Touch;
    }
    return TileIcon::None;
}

bool ShowsCountdown(const TotpAccount& account)
{
    return account.isTotp == 1 && !NeedsTouch(account);
}

int ElapsedDegrees(const TotpAccount& account, int secondsIn30, int secondsIn60)
{
    return account.period == 30 ? secondsIn30 * 12 : secondsIn60 * 6;
}
