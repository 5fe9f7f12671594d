// The maker's fingerprint family: APDUs 80 57 xx xx through Transceive, with the PIN
// token's proof over a fresh challenge where the key asks for one.
#include "crypto/wiped_buffers.h"
#include "device/apdu_exchange.h"
#include "device/byte_writer.h"
#include "device/command_bytes.h"
#include "device/device_info.h"
#include "device/fingerprint_families.h"
#include "device/key_agreement.h"
#include "device/pin.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds the maker's fingerprint commands and turns their replies into result codes. Enrol, rename
// and delete fill a small data field and hand it to sendVendorApdu, which writes the length byte
// and, given a usable token, fetches a challenge and appends the proof before sending. Cancel,
// status and verify have nothing variable to send, so they use constant APDUs. The functions keep
// no state between calls.
constexpr std::uint8_t kChallengeSize = 32;
constexpr std::size_t kVendorNameSize = 16;
constexpr std::size_t kMaxVendorApdu = 64;

bool isAllZero(const std::uint8_t* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

// The token's proof for the maker's enrol and delete: HMAC over a fresh challenge.
int vendorTokenProof(DeviceHandle handle, const std::uint8_t* token, std::uint8_t* proof)
{
    // The HMAC's message is these 32 challenge bytes and its key is the token; PinAuth leaves 16
    // bytes in proof.
    WipedArray<kChallengeSize> challenge;
    const int result = GetChallenge(handle, challenge.data(), kChallengeSize);
    if (result != kResultOk) {
        return result;
    }
    return PinAuth(token, kPinTokenSize, challenge.data(), kChallengeSize, proof);
}

// A null pointer and a token of zero bytes both mean "no token", and the command then goes out
// without a proof. A non-null pointer must lead to kPinTokenSize readable bytes.
bool hasToken(const std::uint8_t* token)
{
    return token != nullptr && !isAllZero(token, kPinTokenSize);
}

// Sends a maker's APDU whose data may end with the token's proof; Lc counts it.
int sendVendorApdu(DeviceHandle handle, const ApduHead& head, const std::uint8_t* data,
                   std::size_t dataLength, const std::uint8_t* token)
{
    // Enrol is the largest user: its 26 data bytes, a 16-byte proof and the length byte take 43 of
    // the 64 bytes, which leaves 21 for the head.
    WipedArray<kMaxVendorApdu> apdu;
    ByteWriter writer(apdu.data(), apdu.size());
    writer.putBytes(head.data(), head.size());
    const bool withProof = hasToken(token);
    // The length byte precedes the proof in the buffer, so whether there will be one is settled
    // first. Enrol sends 26 without a token and 26 + 16 = 42 with one.
    writer.put(static_cast<std::uint8_t>(dataLength + (withProof ? kPinAuthSize : 0)));
    writer.putBytes(data, dataLength);
    if (withProof) {
        std::uint8_t proof[kPinAuthSize];
        const int result = vendorTokenProof(handle, token, proof);
        // Without a challenge or an HMAC the command is not sent at all.
        if (result != kResultOk) {
            return result;
        }
        writer.putBytes(proof, sizeof proof);
    }
    CommandReply reply;
    return ExchangeApdu(handle, apdu.data(), writer.length(), reply);
}

} // namespace

int VendorEnroll(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token)
{
    if (slot == 0xFF) {
        return kResultEnrollSlotRefused;
    }
    const std::size_t nameLength = name == nullptr ? 0 : std::strlen(name);
    // A name of exactly 16 bytes fits, as the field carries no terminator.
    if (nameLength > kVendorNameSize) {
        return kResultInvalidArgument;
    }
    // Four prefix bytes, 16 name bytes and six constants make 26. The initialiser zeroes the rest,
    // so a shorter name is padded with zeros.
    std::uint8_t data[26] = {0x00, 0x00, 0x01, slot};
    std::memcpy(data + 4, name, nameLength);
    static constexpr std::uint8_t kConstants[] = {0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E};
    std::memcpy(data + 4 + kVendorNameSize, kConstants, sizeof kConstants);
    return sendVendorApdu(handle, kHeadFingerprintEnrol, data, sizeof data, token);
}

int VendorCancel(DeviceHandle handle)
{
    static constexpr auto kCancel = CommandApdu(kHeadFingerprintCancel, {0x00});
    CommandReply reply;
    return ExchangeRequest(handle, kCancel.data(), kCancel.size(), reply);
}

int VendorRename(DeviceHandle handle, std::uint8_t templateByte, const char* name, std::size_t nameLength)
{
    std::uint8_t data[4 + kVendorNameSize] = {0x00, 0x00, 0x01, templateByte};
    std::memcpy(data + 4, name, nameLength);
    // The data field is 20 bytes whatever the name's length, and the null token means a rename
    // carries no proof.
    return sendVendorApdu(handle, kHeadFingerprintRename, data, sizeof data, nullptr);
}

int VendorDelete(DeviceHandle handle, std::uint8_t templateByte, const std::uint8_t* token)
{
    const std::uint8_t data[] = {0x00, 0x00, 0x01, templateByte};
    return sendVendorApdu(handle, kHeadFingerprintDelete, data, sizeof data, token);
}

int VendorStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified)
{
    static constexpr auto kStatus = CommandApdu(kHeadFingerprintStatus, {0x04, 0x00, 0x00, 0x01, 0x00});
    CommandReply reply;
    const int result = ExchangeApdu(handle, kStatus.data(), kStatus.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // Two big-endian 16-bit values and a flag byte are read below: 00 03 00 05 01 gives 3, 5 and
    // 1. On any failure the outputs stay untouched, and a caller may pass null for those it does
    // not want.
    if (reply.length < 5) {
        return kResultProtocolError;
    }
    const std::uint8_t* data = reply.data();
    if (firstValue != nullptr) {
        *firstValue = hid::readBe16(data);
    }
    if (retries != nullptr) {
        *retries = hid::readBe16(data + 2);
    }
    if (verified != nullptr) {
        *verified = data[4] != 0 ? 1 : 0;
    }
    return kResultOk;
}

int VendorVerify(DeviceHandle handle, int* retries)
{
    static constexpr auto kVerify = CommandApdu(kHeadFingerprintVerify, {0x03, 0x00, 0x00, 0x01});
    CommandReply reply;
    const int result = ExchangeApdu(handle, kVerify.data(), kVerify.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // Byte 0 tells the outcome and byte 2 the retries. The retries are stored for an unrecognised
    // finger too, but not after a failed exchange or a short reply.
    if (reply.length < 3) {
        return kResultProtocolError;
    }
    *retries = reply.data()[2];
    return reply.data()[0] != 0 ? kResultFingerNotRecognised : kResultOk;
}
