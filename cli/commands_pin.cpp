// pin set, pin change, reset: the key's FIDO2 PIN and its factory reset.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "cli/pin_entry.h"

namespace {

// Sets, changes and resets the key's FIDO2 PIN data. Each handler opens the key before it prompts,
// so nobody types a PIN when no key can be reached. PINs are read into SecretText buffers local to
// the handler and passed to the device layer as a byte pointer with an explicit length.
const std::uint8_t* bytesOf(const SecretText& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.c_str());
}

int runPinSet(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    // A first PIN and a change are separate device calls, so a key that has a PIN is turned away
    // before the prompt, with the status for a key failure and not for usage.
    if (context.key.info().pinSet != 0) {
        return ReportError(context.io.err, "the key already has a PIN; use \"pin change\"", kExitKeyFailed);
    }
    SecretText pin;
    if (const int status = ReadPin(context, "New PIN: ", true, pin); status != kExitOk) {
        return status;
    }
    // bytesOf returns a pointer into pin and copies nothing, so the buffer has to stay alive and
    // unchanged through the call.
    if (const int result = SetPin(context.key.handle(), bytesOf(pin), static_cast<int>(pin.size()));
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not set the PIN", result);
    }
    context.io.out << "PIN set\n";
    return kExitOk;
}

int runPinChange(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    SecretText current;
    SecretText next;
    // Read in this order so that a failed first prompt ends the command without asking for a new
    // PIN. ReadPin's status is passed on unchanged as the exit status.
    if (const int status = ReadPin(context, "Current PIN: ", false, current); status != kExitOk) {
        return status;
    }
    if (const int status = ReadPin(context, "New PIN: ", true, next); status != kExitOk) {
        return status;
    }
    // Both PINs go in one call, each with its own length; swapping the pairs would still compile,
    // since the types are the same.
    const int result = ChangePin(context.key.handle(), bytesOf(current), static_cast<int>(current.size()),
                                 bytesOf(next), static_cast<int>(next.size()));
    if (result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not change the PIN", result);
    }
    context.io.out << "PIN changed\n";
    return kExitOk;
}

int runReset(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    // Goes out before ResetDevice is called, because the user has to act while that call runs. It
    // uses the error stream, which keeps the prompt out of redirected output.
    context.io.err << "Touch the key's button to confirm the reset of its FIDO2 data (PIN, fingerprints)...\n"
                   << std::flush;
    if (const int result = ResetDevice(context.key.handle()); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "the key was not reset", result);
    }
    context.io.out << "Key reset\n";
    return kExitOk;
}

} // namespace

std::vector<Command> PinCommands()
{
    return {
        {{"pin", "set"},
         "",
         0,
         {},
         "set the key's first FIDO2 PIN (4 characters to 63 UTF-8 bytes)",
         "",
         runPinSet},
        {{"pin", "change"},
         "",
         0,
         {},
         "change the key's FIDO2 PIN",
         "Reads the current PIN, then the new one.\n",
         runPinChange},
        {{"reset"},
         "",
         0,
         {},
         "reset the key's FIDO2 data (PIN, fingerprints); asks for the key's button",
         "Keys allow a reset only within seconds of being plugged in.\n",
         runReset},
    };
}
