// PIN entry and tokens.
#include "cli/pin_entry.h"

#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "device/fingerprint.h"

namespace {

// Reads PINs through the context's secret reader and trades one, or a touch of the sensor, for a
// token written into the caller's buffer. ObtainToken chooses by the device info: a PIN that is
// set comes first, and the finger is tried only when none is. Failures are reported where they
// occur, so a caller need only pass on a status other than kExitOk.
constexpr std::size_t kMinPinLength = 4;

// Characters of UTF-8 text: every byte but the continuation bytes starts one.
std::size_t characterCount(const SecretText& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For the two bytes C3 A9 (é), C3 & C0 is C0 and counts, while A9 & C0 is 80 and does not,
        // giving one character.
        if ((static_cast<unsigned char>(text.c_str()[i]) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace

int ReadPin(CommandContext& context, const char* prompt, bool newPin, SecretText& pin)
{
    std::string error;
    if (!context.io.secrets.read(prompt, newPin, pin, error)) {
        return ReportError(context.io.err, "no PIN read: " + error, kExitUsage);
    }
    if (newPin && characterCount(pin) < kMinPinLength) {
        return ReportError(context.io.err, "a PIN has at least 4 characters", kExitUsage);
    }
    // This limit counts bytes, not characters, and holds for existing PINs too: 32 two-byte
    // characters make 64 bytes and are refused.
    if (pin.size() > static_cast<std::size_t>(kMaxPinLength)) {
        return ReportError(context.io.err, "a PIN has at most 63 bytes (UTF-8)", kExitUsage);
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
        // A refused PIN ends here, with no fall back to the finger.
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
