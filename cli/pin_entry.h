// Asking the user for a PIN, and proving it (or a finger) to the key for a PIN/UV token.
#pragma once

#include "cli/command.h"
#include "crypto/wiped_buffers.h"
#include "device/pin.h"

#include <cstdint>

// Reads a PIN of at most 63 bytes (UTF-8). A new PIN (confirm) is asked twice on a terminal
// and must have at least 4 characters.
// Returns kExitOk or the exit status to end with, having said why.
int ReadPin(CommandContext& context, const char* prompt, bool newPin, SecretText& pin);

// A PIN/UV token, wiped when the command ends.
using Token = WipedArray<kPinTokenSize>;

// A token that authorises fingerprint changes: from the PIN when the key has one, else
// from an enrolled finger. Returns kExitOk or the exit status to end with.
int ObtainToken(CommandContext& context, Token& token);
