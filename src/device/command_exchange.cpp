// One request, one reply, over the transport the key's interface speaks.
#include "device/command_exchange.h"

#include "device/device_registry.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

// Sends a request over the transport that fits the key's interface, and judges the status word
// ending a reply. These are separate steps: Transceive does not look into the reply, so a caller
// expecting a status word passes the returned length to CheckStatusWord.
int Transceive(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
               int* replyLength)
{
    const std::shared_ptr<DeviceRecord> record = FindRecordByHandle(handle);
    if (!record) {
        return kResultInvalidArgument;
    }
    if (record->interfaceKind == kInterfaceFeature) {
        return FeatureExchange(handle, request, requestLength, reply, replyLength);
    }
    return CtaphidExchange(handle, request, requestLength, reply, replyLength);
}

int CheckStatusWord(const std::uint8_t* reply, int replyLength)
{
    if (reply == nullptr || replyLength < 2) {
        return kResultProtocolError;
    }
    // The status word is the last two bytes: 01 02 90 00 is read at offset 2 as 0x9000.
    const std::uint16_t statusWord = hid::readBe16(reply + replyLength - 2);
    return statusWord == kStatusWordSuccess ? kResultOk : StatusWordResult(statusWord);
}
