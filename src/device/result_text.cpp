// Result codes in words.
#include "device/result_text.h"

#include "device/result_codes.h"

#include <cstdint>

namespace {

// The status words people meet, after the 0xE061 prefix.
const char* describeStatusWord(std::uint16_t statusWord)
{
    // Only the low 16 bits arrive here, so kResultNothingStored, 0xE0616A83, matches as 0x6A83.
    // Each text is a string literal: callers may keep the pointer and must not free it.
    switch (statusWord) {
    case 0x6A83:
        return "nothing of that kind is stored on the key";
    case 0x6A82:
        return "no such account or fingerprint is stored on the key";
    case 0x6A84:
        return "the key is full";
    case 0x6A80:
        return "the key refused the data it was given";
    case 0x6985:
        return "the key cannot do that for this account";
    case 0x6982:
        return "the key wants the PIN or a finger first";
    case 0x6FF8:
        return "cancelled";
    case 0x6FF9:
        return "the key waited for its button or a finger in vain";
    default:
        return "the key refused the request";
    }
}

// CTAP2 status bytes and the operating-system errors of opening, which share 1 … 0xFF.
const char* describeSmallCode(int result)
{
    // The two families can share one switch because the values named here do not overlap: the
    // system errors are 2, 5, 23, 31 and 121, the CTAP2 statuses 0x2F to 0x35, that is 47 to 53. A
    // new case must keep clear of both sets, as a duplicate does not compile.
    switch (result) {
    case kResultFileNotFound:
        return "the key is not plugged in";
    case kResultAccessDenied:
        return "access to the key was denied";
    case kResultSemaphoreTimeout:
        return "the key did not answer in time";
    case kResultGeneralFailure:
    case kResultCrcError:
        return "the connection to the key failed";
    case kCtap2UserActionTimeout:
        return "the key's button was not pressed in time";
    case kCtap2NotAllowed:
        return "the key does not allow that now";
    case kCtap2PinInvalid:
        return "wrong PIN";
    case kCtap2PinBlocked:
        return "the PIN is blocked; only a reset makes the key usable again";
    case kCtap2PinAuthInvalid:
        return "the key no longer accepts the PIN given earlier; enter it again";
    case kCtap2PinAuthBlocked:
        return "too many wrong PINs; unplug the key and plug it in again";
    case kCtap2PinNotSet:
        return "no PIN is set on the key";
    default:
        return "the key refused the request";
    }
}

} // namespace

const char* DescribeResult(int result)
{
    // Exact codes come before the range tests below. kResultProtocolError is 1 and would otherwise
    // be taken for a small code, and kResultVerifyTimedOut is a bare 0x6FF9 without the 0xE061
    // prefix, so the status-word test would miss it.
    switch (result) {
    case kResultOk:
        return "success";
    case kResultTransportError:
        return "the key did not answer";
    case kResultProtocolError:
        return "the key's answer was not understood";
    case kResultBufferTooSmall:
        return "the list of keys did not fit its buffer";
    case kResultInvalidArgument:
        return "the request was not valid for the key";
    case kResultDeviceGone:
        return "the key was unplugged";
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
    case kResultFramingError:
        return "the key's reports were garbled";
    default:
        break;
    }
    // Status-word and crypto results are negative as an int, so the families are compared on the
    // unsigned bit pattern.
    const auto bits = static_cast<std::uint32_t>(result);
    // The upper half names the family, the lower half the detail: 0xE0616982 masks to 0xE0610000,
    // and 0x6982 is then described as wanting the PIN or a finger.
    if ((bits & 0xFFFF0000u) == kStatusWordResultBase) {
        return describeStatusWord(ResultLowWord(result));
    }
    // All crypto failures share one text, since the detail in the low half would not help the
    // user.
    if ((bits & 0xFFFF0000u) == kCryptoResultBase) {
        return "a cryptographic operation failed";
    }
    // The lower bound keeps negative results out. A status of 0x31 returned by ChangePin lands
    // here and reads as a wrong PIN.
    if (result > 0 && result <= 0xFF) {
        return describeSmallCode(result);
    }
    // Reached by values in no known family, such as a system error above 0xFF, so the function
    // never returns null.
    return "the key could not be reached";
}
