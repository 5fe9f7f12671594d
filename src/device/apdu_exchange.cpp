// Transceive and the status-word check for the command set.
#include "device/apdu_exchange.h"

#include "device/command_exchange.h"
#include "device/device_registry.h"
#include "device/result_codes.h"

// Wraps Transceive for commands that work with a CommandReply. ExchangeRequest hands back the raw
// reply, and ExchangeApdu builds on it by checking the status word and then cutting it off. A
// handle without a record fails before *kind is written.
int InterfaceKindOf(DeviceHandle handle, int* kind)
{
    const auto record = FindRecordByHandle(handle);
    if (!record) {
        return kResultInvalidArgument;
    }
    *kind = record->interfaceKind;
    return kResultOk;
}

int ExchangeRequest(DeviceHandle handle, const std::uint8_t* request, std::size_t length, CommandReply& reply)
{
    // The length goes in as capacity and comes back as the reply's size, so it is reset here for a
    // reply used before.
    reply.length = static_cast<int>(reply.buffer.size());
    return Transceive(handle, request, static_cast<int>(length), reply.buffer.data(), &reply.length);
}

int ExchangeApdu(DeviceHandle handle, const std::uint8_t* request, std::size_t length, CommandReply& reply)
{
    int result = ExchangeRequest(handle, request, length, reply);
    if (result == kResultOk) {
        result = CheckStatusWord(reply.buffer.data(), reply.length);
    }
    if (result == kResultOk) {
        // CheckStatusWord has refused replies under two bytes, so a bare 90 00 gives 0 and the
        // length cannot go negative.
        reply.length -= 2;
    }
    return result;
}
