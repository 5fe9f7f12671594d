// The one sender of configuration items: 80 C5 02, the item, Lc 01 and one value byte.
#pragma once

#include "device/apdu_exchange.h"
#include "device/device_handle.h"
#include "device/pass_through.h"

#include <cstdint>

enum class ConfigRoute
{
    Transceive,  // the plain request, whatever the interface
    PassThrough, // a pass-through sequence on a CTAPHID interface
};

// What came back; each command judges it by its own rule.
struct ConfigItemReply
{
    // PassThrough only: whether the sequence's INIT succeeded.
    bool opened = false;
    CommandReply direct;
    PassThroughReply passThrough;
};

// Sends the item by route. Returns the transport result; kResultProtocolError also when a
// pass-through sequence could not be opened (reply.opened tells the two apart).
int SetConfigItem(DeviceHandle handle, ConfigRoute route, std::uint8_t item, std::uint8_t value,
                  ConfigItemReply& reply);
