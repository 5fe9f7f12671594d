// Result codes in words.
#include "result_text.h"

#include "exit_codes.h"
#include "result_codes.h"

#include <cstdint>
#include <cstdio>

// Turns result codes into sentences and writes the one-line error reports. DescribeResult looks
// for an exact code first, then for a family by the upper 16 bits, then for a small positive code,
// and ends with a general text, so every value gets a description. Both report functions return an
// exit status, which lets a caller report and leave in one statement.
std::string DescribeResult(int result)
{
    // The unsigned copy lets the masks below compare bit patterns even when result is negative.
    const auto bits = static_cast<std::uint32_t>(result);
    switch (result) {
    case kResultTransportError:
        return "the key did not answer";
    case kResultProtocolError:
        return "the key's answer was not understood";
    case kResultInvalidArgument:
        return "the request was not valid for the key";
    case kResultResetTimedOut:
        return "the key's button was not pressed in time";
    case kResultResetNotAllowed:
        return "the key allows a reset only in the first seconds after it is plugged in";
    case kResultEnrollSlotRefused:
        return "no free fingerprint slot";
    case kResultFingerNotRecognised:
        return "the finger was not recognised";
    case kResultVerifyTimedOut:
        return "no finger touched the sensor in time";
    case kCtap2PinInvalid:
        return "wrong PIN";
    case kCtap2PinBlocked:
        return "the PIN is blocked; only a reset makes the key usable again";
    case kCtap2PinAuthBlocked:
        return "too many wrong PINs; unplug the key and plug it in again";
    case kResultNothingStored:
        return "nothing of that kind is stored on the key";
    case kResultFramingError:
        return "the key's reports were garbled";
    default:
        break;
    }
    if ((bits & 0xFFFF0000u) == kStatusWordResultBase) {
        // The upper half has matched, so the lower half alone picks the text; base plus 0x6FF8
        // gives "cancelled".
        switch (ResultLowWord(result)) {
        case 0x6FF8:
            return "cancelled";
        case 0x6FF9:
            return "the key waited for its button or a finger in vain";
        default:
            return "the key refused the request";
        }
    }
    if ((bits & 0xFFFF0000u) == kCryptoResultBase) {
        return "a cryptographic operation failed";
    }
    // Takes 1 to 255 where no case above matched; 0 and unmatched negative codes go on to the last
    // text.
    if (result > 0 && result < 0x100) {
        return "the key refused the request";
    }
    return "the key could not be reached";
}

int ReportKeyFailure(std::ostream& err, const std::string& what, int result)
{
    char code[16];
    // "0x", eight digits and the terminator take 11 of the 16 bytes; -1 prints as 0xFFFFFFFF.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    err << "error: " << what << ": " << DescribeResult(result) << " (" << code << ")\n";
    return kExitKeyFailed;
}

int ReportError(std::ostream& err, const std::string& message, int exitStatus)
{
    err << "error: " << message << "\n";
    return exitStatus;
}
