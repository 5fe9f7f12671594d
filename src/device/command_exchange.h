// The single entry for a command's request and reply, and the status-word check.
#pragma once

#include "device/device_handle.h"

#include <cstdint>

// Sends request to the key over the transport its interface kind calls for: feature reports
// for kind 1, CTAPHID for every other kind. Adds no framing. *replyLength: capacity in,
// length out.
int Transceive(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
               int* replyLength);

// 0 when the reply ends in 0x90 0x00, StatusWordResult(SW) for any other status word, and
// kResultProtocolError when the reply is too short to carry one.
int CheckStatusWord(const std::uint8_t* reply, int replyLength);
