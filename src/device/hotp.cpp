// The HOTP slot: its encrypted secret and its two typing options.
#include "device/hotp.h"

#include "crypto/base32.h"
#include "crypto/wiped_buffers.h"
#include "device/apdu_exchange.h"
#include "device/command_bytes.h"
#include "device/command_exchange.h"
#include "device/config_item.h"
#include "device/device_registry.h"
#include "device/key_agreement.h"
#include "device/pass_through.h"
#include "device/result_codes.h"
#include "device/sealed_record.h"
#include "hid/big_endian.h"

#include <cstring>

namespace {

// Writes or clears the HOTP slot with one sealed record, and sets the typing options as
// configuration items. WriteHotpSecret and DeleteHotpSecret meet in writeSlot, which builds the
// record and chooses the route by the handle's interface kind: a pass-through session for CTAPHID,
// Transceive for the rest. On both routes the key's public key is fetched first, because the
// record is sealed to it.
constexpr std::size_t kDecodeCapacity = 4096;
constexpr std::size_t kMaxSlotRecord = 2 + kMaxHotpSecretBytes;
constexpr int kAgreementKeyReplyLength = kPublicKeySize + 2;

int writeSlotOverCtaphid(DeviceHandle handle, const std::uint8_t* record, std::size_t recordLength)
{
    // Both APDUs, the fetch of the public key and the sealed write, go through this one session.
    PassThroughSession session(handle);
    if (!session.open()) {
        return kResultProtocolError;
    }
    PassThroughReply reply;
    int result = session.sendApdu(kFetchAgreementKeyApdu.data(), kFetchAgreementKeyApdu.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // The reply must be 64 key bytes and two more, 66 in all. An answer of two bytes alone stops
    // here, before the copy below could read past it.
    if (reply.bcnt() != kAgreementKeyReplyLength) {
        return kResultProtocolError;
    }
    std::uint8_t keyPublic[kPublicKeySize];
    std::memcpy(keyPublic, reply.payload(), sizeof keyPublic);
    SealedApdu apdu;
    result = BuildSealedApdu(kHeadWriteHotpSlot, keyPublic, record, recordLength, nullptr, apdu);
    if (result == kResultOk) {
        result = session.sendApdu(apdu.bytes.data(), apdu.length, reply);
    }
    if (result != kResultOk) {
        return result;
    }
    // The write is answered by a bare status word, so any other length is a protocol error and not
    // a refusal by the key.
    if (reply.bcnt() != 2) {
        return kResultProtocolError;
    }
    const std::uint16_t statusWord = hid::readBe16(reply.payload());
    return statusWord == kStatusWordSuccess ? kResultOk : StatusWordResult(statusWord);
}

int writeSlotOverTransceive(DeviceHandle handle, const std::uint8_t* record, std::size_t recordLength)
{
    CommandReply reply;
    const int result = FetchAgreementKey(handle, reply);
    if (result != kResultOk) {
        return result;
    }
    // The first 64 bytes are the key; the rest of the reply is not examined.
    if (reply.length < static_cast<int>(kPublicKeySize)) {
        return kResultProtocolError;
    }
    return SendSealedRecord(handle, kHeadWriteHotpSlot, reply.data(), record, recordLength, nullptr);
}

// Writes the slot record: digits, secret length, secret.
int writeSlot(DeviceHandle handle, std::uint8_t digits, const std::uint8_t* secret, std::size_t secretLength)
{
    // The lookup comes first, so a handle without a known interface fails before the secret is
    // copied.
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    WipedArray<kMaxSlotRecord> record;
    record[0] = digits;
    // The length fits one byte because callers pass at most 64. Six digits with a 20-byte secret
    // give 06 14 and the secret, 22 bytes in all.
    record[1] = static_cast<std::uint8_t>(secretLength);
    // A delete passes a null secret, which must not reach memcpy.
    if (secretLength > 0) {
        std::memcpy(record.data() + 2, secret, secretLength);
    }
    const std::size_t recordLength = 2 + secretLength;
    return kind == kInterfaceCtaphid ? writeSlotOverCtaphid(handle, record.data(), recordLength)
                                     : writeSlotOverTransceive(handle, record.data(), recordLength);
}

} // namespace

int WriteHotpSecret(DeviceHandle handle, const char* secret, int secretLength, int digits)
{
    if (secret == nullptr || secretLength < 0 || (digits != 6 && digits != 8)) {
        return kResultInvalidArgument;
    }
    WipedArray<kDecodeCapacity + 1> decoded;
    // The length goes in as the capacity and comes back as the number of bytes decoded; the check
    // below relies on it alone. For example, 32 Base32 characters carry 160 bits, so 20 bytes.
    std::size_t decodedLength = kDecodeCapacity;
    Base32Decode(secret, static_cast<std::size_t>(secretLength), decoded.data(), &decodedLength);
    // An empty slot record would be an empty secret, not a deleted one.
    if (decodedLength == 0 || decodedLength > kMaxHotpSecretBytes) {
        return kResultInvalidArgument;
    }
    return writeSlot(handle, static_cast<std::uint8_t>(digits), decoded.data(), decodedLength);
}

int DeleteHotpSecret(DeviceHandle handle)
{
    // The record is two zero bytes. The digit count of 0 sets it apart from a write, which allows
    // only 6 or 8.
    return writeSlot(handle, 0, nullptr, 0);
}

void SetHotpOption(DeviceHandle handle, int autoEnter)
{
    // The key's status word is not the caller's concern here.
    ConfigItemReply reply;
    // The item has the opposite sense to the parameter: autoEnter 0 stores 1, and any other value
    // stores 0.
    SetConfigItem(handle, ConfigRoute::Transceive, kItemNoEnterAfterCode, autoEnter == 0 ? 1 : 0, reply);
}

int SetNumericKeypad(DeviceHandle handle, int enabled)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const std::uint8_t value = enabled != 0 ? 1 : 0;
    ConfigItemReply reply;
    if (kind != kInterfaceCtaphid) {
        const int result = SetConfigItem(handle, ConfigRoute::Transceive, kItemNumericKeypad, value, reply);
        // Two things can fail here: the exchange itself, then the key's own verdict in the status
        // word, which is looked at only once the exchange has succeeded.
        return result != kResultOk ? result : CheckStatusWord(reply.direct.data(), reply.direct.length);
    }
    // Any reply under the vendor command will do: its status word is not examined.
    return SetConfigItem(handle, ConfigRoute::PassThrough, kItemNumericKeypad, value, reply);
}
