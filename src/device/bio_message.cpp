// Building the biometric enrolment messages.
#include "device/bio_message.h"

#include "device/cbor_writer.h"
#include "device/key_agreement.h"
#include "device/pin.h"
#include "device/result_codes.h"

namespace {

// The keys of the message map and the values this host sends.
constexpr int kKeyModality = 1;
constexpr int kKeySubCommand = 2;
constexpr int kKeySubCommandParams = 3;
constexpr int kKeyPinProtocol = 4;
constexpr int kKeyPinAuth = 5;
constexpr int kModalityFingerprint = 1;
constexpr int kPinProtocolOne = 1;

} // namespace

int WriteBioMessage(ByteWriter& writer, std::uint8_t command, std::uint8_t subCommand,
                    const std::uint8_t* params, std::size_t paramsLength, const std::uint8_t* token)
{
    writer.put(command);
    CborWriter cbor(writer);
    // The map's head goes out before its entries, so this count must agree with the branches
    // below: two fixed entries, one for the params and two for the token, 5 with everything
    // present. A new entry must be counted here too.
    cbor.map(2 + (paramsLength > 0 ? 1 : 0) + (token != nullptr ? 2 : 0));
    cbor.integer(kKeyModality);
    cbor.integer(kModalityFingerprint);
    cbor.integer(kKeySubCommand);
    cbor.integer(subCommand);
    if (paramsLength > 0) {
        cbor.integer(kKeySubCommandParams);
        writer.putBytes(params, paramsLength); // a whole CBOR map already
    }
    // Without a token the 2 or 3 entries announced are all written by now.
    if (token == nullptr) {
        return kResultOk;
    }
    // The signature covers these two bytes and the params, not the command byte or the map around
    // them.
    std::uint8_t signedBytes[kMaxBioMessage] = {0x01, subCommand};
    ByteWriter signedWriter(signedBytes + 2, sizeof signedBytes - 2);
    signedWriter.putBytes(params, paramsLength);
    // At most 126 bytes of params fit behind the two lead bytes; more must stop here, before
    // PinAuth is given a length beyond the buffer.
    if (signedWriter.overflowed()) {
        return kResultInvalidArgument;
    }
    std::uint8_t pinAuth[kPinAuthSize];
    const int result = PinAuth(token, kPinTokenSize, signedBytes, 2 + paramsLength, pinAuth);
    if (result != kResultOk) {
        return result;
    }
    cbor.integer(kKeyPinProtocol);
    cbor.integer(kPinProtocolOne);
    cbor.integer(kKeyPinAuth);
    cbor.byteString(pinAuth, sizeof pinAuth);
    return kResultOk;
}
