// Whether and how the user must prove who they are before a fingerprint change: with the
// PIN or with a finger, giving a 16-byte token.
#pragma once

#include "keypages/key_wait_shared.h"

class KeyPage;

// What the key says of its user.
enum class VerificationState
{
    NotVerified, // also when the key could not say
    Verified,
    FingerLocked, // no fingerprint tries left
    PinBlocked,
};

VerificationState CheckVerificationState(KeyPage& caller);

enum class VerifyOutcome
{
    GoOn, // the token is written when a verification ran
    Stop,
};

// force: verify even when the key reports the user as verified. manageView: the caller shows
// its list view. The caller's open dialog follows the dialogs shown.
VerifyOutcome VerifyUser(KeyPage& caller, bool force, bool manageView, KeyWaitShared::Token& token);
