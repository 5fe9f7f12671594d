// The information block and the identifier reply.
#include "device/info_block.h"

#include "hid/big_endian.h"

#include <algorithm>
#include <cstring>

namespace {

// Unpacks the key's information block and identifier reply into DeviceInfo. DecodeInfoBlock reads
// fixed offsets without a length to check, so its caller must supply all ten bytes. The two serial
// readers check their length and share storeSerial, which cuts a long number to the field's size.
// The flag helper yields exactly 0 or 1, so the decoder can invert a flag with ^ 1.
std::uint8_t bit(std::uint8_t byte, std::uint8_t mask)
{
    return (byte & mask) != 0 ? 1 : 0;
}

void storeSerial(const std::uint8_t* serial, std::size_t length, DeviceInfo& info)
{
    const std::size_t kept = std::min<std::size_t>(length, kSerialNumberSize);
    std::memcpy(info.serialNumber, serial, kept);
    info.serialLength = static_cast<std::int32_t>(kept);
}

} // namespace

void DecodeInfoBlock(const std::uint8_t* block, DeviceInfo& info)
{
    const std::uint8_t disabled = block[0];
    const std::uint8_t capabilities = block[1];
    const std::uint8_t state = block[9];
    // A set bit in the first byte means disabled, hence the inversion. With 0x02 there, FIDO reads
    // 1 and OTP 0; OTP also needs its capability bit.
    info.fidoEnabled = bit(disabled, 0x01) ^ 1;
    info.otpEnabled = (bit(disabled, 0x02) ^ 1) & bit(capabilities, 0x04);
    info.pinSet = bit(capabilities, 0x02);
    info.fingerprintSensor = bit(capabilities, 0x08);
    info.nfc = bit(capabilities, 0x10);
    info.pinBlocked = bit(capabilities, 0x40);
    info.hotpConfigured = bit(capabilities, 0x80);
    info.modelId = hid::readBe32(block + 2);
    // One byte per part, highest first: 01 02 03 becomes 0x010203.
    info.firmwareVersion = (block[6] << 16) | (block[7] << 8) | block[8];
    info.totpSupported = bit(state, 0x01);
    info.bioMode = bit(state, 0x02);
    info.fingerprintsEnrolled = bit(state, 0x04);
    info.numericKeypad = bit(state, 0x08);
}

bool ReadSerialByLength(const std::uint8_t* data, std::size_t length, DeviceInfo& info)
{
    // The size test must come first: length - 2 is unsigned and would wrap to a huge number for
    // shorter data.
    if (length < 2 || data[1] > length - 2) {
        return false;
    }
    storeSerial(data + 2, data[1], info);
    return true;
}

bool ReadSerialToEnd(const std::uint8_t* data, std::size_t length, DeviceInfo& info)
{
    if (length < 2) {
        return false;
    }
    storeSerial(data + 2, length - 2, info);
    return true;
}
