// Decoding what the key says about itself: the 10-byte information block and the
// identifier reply that carries the serial number. Both read only the bytes given.
#pragma once

#include "device/device_info.h"

#include <cstddef>
#include <cstdint>

// Fills the capability and identity fields of info from a kInfoBlockSize-byte block.
void DecodeInfoBlock(const std::uint8_t* block, DeviceInfo& info);

// Identifier reply data without its status word: tag, length n, then n serial bytes.
// False when the data are too short for the length they announce.
bool ReadSerialByLength(const std::uint8_t* data, std::size_t length, DeviceInfo& info);

// Identifier reply data without its status word, taking every byte after tag and length
// as the serial number. False when the data hold no tag and length.
bool ReadSerialToEnd(const std::uint8_t* data, std::size_t length, DeviceInfo& info);
