// Reading the fingerprints stored on a key.
#include "device/fingerprint_list.h"

#include "device/apdu_exchange.h"
#include "device/bio_command.h"
#include "device/bio_message.h"
#include "device/command_bytes.h"
#include "device/ctap2_channel.h"
#include "device/device_info.h"
#include "device/fingerprint_records.h"
#include "device/result_codes.h"

namespace {

// Requests the stored fingerprints in the family bioMode selects and lets the matching parser
// append them to the caller's list. EnumerateFingerprints checks the list and the handle before
// choosing a reader. The biometric reader needs a token and hands a nonzero CTAP2 status back as
// it came.
int enumerateBio(DeviceHandle handle, int kind, FingerprintList& list, const std::uint8_t* token)
{
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    CommandReply reply;
    const int result = SendBioCommand(handle, kind, kBioEnumerate, nullptr, 0, token, reply);
    if (result != kResultOk) {
        return result;
    }
    if (Ctap2Status(reply) != 0) {
        return Ctap2Status(reply);
    }
    // The parser gets the reply without its status byte, so a one-byte reply arrives with length 0
    // and counts as an empty listing.
    const bool parsed =
        ParseBioFingerprintList(reply.data() + 1, static_cast<std::size_t>(reply.length - 1), list);
    return parsed ? kResultOk : kResultProtocolError;
}

int enumerateVendor(DeviceHandle handle, FingerprintList& list)
{
    static constexpr auto kRequest = CommandApdu(kHeadFingerprintEnumerate, {0x02, 0x00, 0x00});
    CommandReply reply;
    const int result = ExchangeApdu(handle, kRequest.data(), kRequest.size(), reply);
    // A key with nothing stored answers with an error result; to the caller that is a successful,
    // empty listing.
    if (result == kResultNothingStored) {
        return kResultOk;
    }
    if (result != kResultOk) {
        return result;
    }
    // This parser reports no failure, so a listing cut short still returns kResultOk with the
    // entries before the cut.
    ParseVendorFingerprintList(reply.data(), static_cast<std::size_t>(reply.length), list);
    return kResultOk;
}

} // namespace

int EnumerateFingerprints(DeviceHandle handle, FingerprintList* list, const std::uint8_t* token)
{
    if (list == nullptr) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    return GetBioMode(handle) == 1 ? enumerateBio(handle, kind, *list, token)
                                   : enumerateVendor(handle, *list);
}
