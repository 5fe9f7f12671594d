// Whether and how the user must prove who they are before a fingerprint change: with the
// PIN or with a finger, giving a 16-byte token.
#pragma once

#include "keypages/key_wait_shared.h"

class KeyPage;

// -2 PIN blocked, -1 no fingerprint tries left, 1 already verified, 0 otherwise (also when
// the key could not say).
int CheckVerificationState(KeyPage& caller);

// 0 when the caller may go on (token written when a verification ran), -1 when it must stop.
// force: verify even when the key reports the user as verified. manageView: the caller shows
// its list view. The caller's open dialog follows the dialogs shown.
int VerifyUser(KeyPage& caller, bool force, bool manageView, KeyWaitShared::Token& token);
