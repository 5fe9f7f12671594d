// Whether and how the user must prove who they are before a fingerprint change: with the
// PIN or with a finger, giving a 16-byte token. The key is asked through the caller's key
// service, so both answer later, on the caller, and never once the caller has gone.
#pragma once

#include "keypages/key_wait_dialog.h"

#include <functional>

class KeyPage;

// What the key says of its user.
enum class VerificationState
{
    NotVerified, // also when the key could not say
    Verified,
    FingerLocked, // no fingerprint tries left
    PinBlocked,
};

// Asks the key (unless its record already says the PIN is blocked) and calls answer.
void CheckVerificationState(KeyPage& caller, std::function<void(VerificationState)> answer);

enum class VerifyOutcome
{
    GoOn, // the token is written when a verification ran
    Stop,
};

// force: verify even when the key reports the user as verified. manageView: the caller shows
// its list view. The caller's open dialog follows the dialogs shown. token belongs to the
// caller and lives as long as it; it is written only for the key the verification began on,
// and done gets Stop, with nothing written, once that key has left.
void VerifyUser(KeyPage& caller, bool force, bool manageView, UserToken& token,
                std::function<void(VerifyOutcome)> done);
