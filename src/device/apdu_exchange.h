// What every command of the set does around Transceive: find the key's interface kind,
// exchange into a wiped reply buffer, check the status word.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/device_handle.h"
#include "device/pass_through.h"

#include <cstddef>
#include <cstdint>

struct CommandReply
{
    WipedArray<kCommandReplyCapacity> buffer;
    int length = 0;

    const std::uint8_t* data() const { return buffer.data(); }
};

// Sets *kind to the interface kind of the key's path; kResultInvalidArgument when the
// handle names no opened key.
int InterfaceKindOf(DeviceHandle handle, int* kind);

// Transceive of request into reply.
int ExchangeRequest(DeviceHandle handle, const std::uint8_t* request, std::size_t length,
                    CommandReply& reply);

// ExchangeRequest, then CheckStatusWord; on success reply.length counts the data without
// the status word.
int ExchangeApdu(DeviceHandle handle, const std::uint8_t* request, std::size_t length, CommandReply& reply);
