// Building the biometric enrolment messages.
#include "bio_message.h"

#include "key_agreement.h"
#include "pin.h"
#include "result_codes.h"

int WriteBioMessage(ByteWriter& writer, std::uint8_t command, std::uint8_t subCommand,
                    const std::uint8_t* params, std::size_t paramsLength, const std::uint8_t* token)
{
    const std::uint8_t entries = 2 + (paramsLength > 0 ? 1 : 0) + (token != nullptr ? 2 : 0);
    writer.put(command);
    writer.put(0xA0 | entries);
    const std::uint8_t modalityAndSub[] = {0x01, 0x01, 0x02, subCommand};
    writer.putBytes(modalityAndSub, sizeof modalityAndSub);
    if (paramsLength > 0) {
        writer.put(0x03);
        writer.putBytes(params, paramsLength);
    }
    if (token == nullptr) {
        return kResultOk;
    }
    std::uint8_t signedBytes[kMaxBioMessage] = {0x01, subCommand};
    ByteWriter signedWriter(signedBytes + 2, sizeof signedBytes - 2);
    signedWriter.putBytes(params, paramsLength);
    if (signedWriter.overflowed()) {
        return kResultInvalidArgument;
    }
    std::uint8_t pinAuth[kPinAuthSize];
    const int result = PinAuth(token, kPinTokenSize, signedBytes, 2 + paramsLength, pinAuth);
    if (result != kResultOk) {
        return result;
    }
    const std::uint8_t authHead[] = {0x04, 0x01, 0x05, 0x50};
    writer.putBytes(authHead, sizeof authHead);
    writer.putBytes(pinAuth, sizeof pinAuth);
    return kResultOk;
}
