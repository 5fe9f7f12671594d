// Configuration items over either route.
#include "device/config_item.h"

#include "device/command_bytes.h"
#include "device/result_codes.h"

// Builds a six-byte APDU, such as 80 C5 02 02 01 01 for item 2 and value 1, and sends it by the
// chosen route. Only that route's part of reply is filled. No status word is checked here, so the
// caller must do that.
int SetConfigItem(DeviceHandle handle, ConfigRoute route, std::uint8_t item, std::uint8_t value,
                  ConfigItemReply& reply)
{
    const auto request = CommandApdu({kClaVendor, kInsVendor, kP1Configuration, item}, {0x01, value});
    if (route == ConfigRoute::Transceive) {
        return ExchangeRequest(handle, request.data(), request.size(), reply.direct);
    }
    PassThroughSession session(handle);
    reply.opened = session.open();
    if (!reply.opened) {
        return kResultProtocolError;
    }
    return session.sendApdu(request.data(), request.size(), reply.passThrough);
}
