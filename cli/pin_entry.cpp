// PIN entry and tokens.
#include "pin_entry.h"

#include "exit_codes.h"
#include "failure_report.h"
#include "fingerprint.h"

namespace {

constexpr std::size_t kMinPinLength = 4;

} // namespace

int ReadPin(CommandContext& context, const char* prompt, bool newPin, SecretText& pin)
{
    std::string error;
    if (!context.io.secrets.read(prompt, newPin, pin, error)) {
        return ReportError(context.io.err, "no PIN read: " + error, kExitUsage);
    }
    if (newPin && (pin.size() < kMinPinLength || pin.size() > static_cast<std::size_t>(kMaxPinLength))) {
        return ReportError(context.io.err, "a PIN has 4 to 64 characters", kExitUsage);
    }
    return kExitOk;
}

int ObtainToken(CommandContext& context, Token& token)
{
    const DeviceInfo& info = context.key.info();
    if (info.pinSet != 0) {
        SecretText pin;
        if (const int status = ReadPin(context, "PIN: ", false, pin); status != kExitOk) {
            return status;
        }
        if (const int result = GetPinToken(context.key.handle(), pin.c_str(), token.data());
            result != kResultOk) {
            return ReportKeyFailure(context.io.err, "the PIN was not accepted", result);
        }
        return kExitOk;
    }
    if (info.bioMode != 0 && info.fingerprintsEnrolled != 0) {
        context.io.err << "Touch the sensor with an enrolled finger...\n" << std::flush;
        int retries = 0;
        if (const int result = VerifyFingerprint(context.key.handle(), token.data(), &retries);
            result != kResultOk) {
            return ReportKeyFailure(context.io.err, "no finger was recognised", result);
        }
        return kExitOk;
    }
    return ReportError(context.io.err, "the key has neither a PIN nor a fingerprint to authorise this",
                       kExitKeyFailed);
}
