// hotp write|delete|keypad: the key's HOTP slot, typed by the key when its button is pressed.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"

namespace {

// Implements three commands that configure the key's HOTP slot, each a handler that HotpCommands
// lists in its table. A handler checks its arguments first, then opens the key through the
// context, and only then sends a device command through the handle. Failures return early with an
// exit status, so the success line is printed only after the slot or keypad call has returned
// kResultOk. Writing also handles a secret, which stays in a wiping buffer or a string that is
// wiped on both paths out.
int runWrite(CommandContext& context)
{
    const std::string digits = context.args.value("--digits").value_or("6");
    // Checked before the key is opened, so a bad option costs no device access. It also means
    // std::stoi below sees just "6" or "8" and cannot throw.
    if (digits != "6" && digits != "8") {
        return ReportError(context.io.err, "a code has 6 or 8 digits", kExitUsage);
    }
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    SecretText typed;
    std::string error;
    if (!context.io.secrets.read("HOTP secret (Base32): ", false, typed, error)) {
        return ReportError(context.io.err, "no secret read: " + error, kExitUsage);
    }
    // Room for the whole text up front, so tidying it leaves no copy in a freed buffer.
    std::string secret;
    secret.reserve(SecretText::kCapacity + 1);
    secret.assign(typed.c_str(), typed.size());
    // Tidies the text in place before the check, so CheckSecret judges the same characters that
    // are later sent to the key.
    NormaliseSecret(secret);
    const SecretCheck check = CheckSecret(secret);
    if (check != SecretCheck::Ok) {
        // This return bypasses the wipe further down, so the rejected secret has to be cleared
        // here.
        WipeString(secret);
        return ReportError(context.io.err,
                           check == SecretCheck::Empty ? "the secret is empty"
                                                       : "the secret is not Base32 (A-Z, 2-7)",
                           kExitUsage);
    }
    const int result = WriteHotpSecret(context.key.handle(), secret.c_str(), static_cast<int>(secret.size()),
                                       std::stoi(digits));
    // The result is held in a variable so the secret is wiped before the branch, on success and
    // failure alike.
    WipeString(secret);
    if (result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not write the HOTP slot", result);
    }
    // The option is sent for both choices, 1 by default and 0 with --no-enter, and only once the
    // slot itself has been written.
    const bool enter = !context.args.has("--no-enter");
    SetHotpOption(context.key.handle(), enter ? 1 : 0);
    context.io.out << "HOTP slot written (" << digits << " digits" << (enter ? ", Enter after the code" : "")
                   << ")\n";
    return kExitOk;
}

int runDelete(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    if (const int result = DeleteHotpSecret(context.key.handle()); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not clear the HOTP slot", result);
    }
    context.io.out << "HOTP slot cleared\n";
    return kExitOk;
}

int runKeypad(CommandContext& context)
{
    // Indexing needs one positional argument to be present; the table entry for this command
    // declares a count of 1.
    const std::string& state = context.args.positionals[0];
    if (state != "on" && state != "off") {
        return ReportError(context.io.err, "usage: keywarden-cli hotp keypad on|off", kExitUsage);
    }
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    if (const int result = SetNumericKeypad(context.key.handle(), state == "on" ? 1 : 0);
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "this key cannot switch the numeric keypad", result);
    }
    context.io.out << "Numeric keypad " << state << "\n";
    return kExitOk;
}

} // namespace

// In an option pair the flag says whether a value follows: --digits is true and read with value(),
// --no-enter is false and read with has(). A handler that reads a new option needs it declared
// here too.
std::vector<Command> HotpCommands()
{
    return {
        {{"hotp", "write"},
         "",
         0,
         {{"--digits", true}, {"--no-enter", false}},
         "write a secret into the HOTP slot (read like a PIN)",
         "  --digits 6|8   code length, default 6\n"
         "  --no-enter     no Enter after the typed code\n",
         runWrite},
        {{"hotp", "delete"}, "", 0, {}, "clear the HOTP slot", "", runDelete},
        {{"hotp", "keypad"},
         "on|off",
         1,
         {},
         "type HOTP codes with the numeric keypad, or not",
         "",
         runKeypad},
    };
}
