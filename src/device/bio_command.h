// One CTAP2 biometric message, written and sent on a channel of its own.
#pragma once

#include "device/apdu_exchange.h"
#include "device/device_handle.h"

#include <cstddef>
#include <cstdint>

// Writes the kBioEnrollment message for subCommand (see WriteBioMessage) and sends it on a
// channel for the interface kind. On 0, reply holds the CTAP2 status byte and the CBOR map;
// otherwise the message's, the channel's or the transport's failure.
int SendBioCommand(DeviceHandle handle, int kind, std::uint8_t subCommand, const std::uint8_t* params,
                   std::size_t paramsLength, const std::uint8_t* token, CommandReply& reply);
