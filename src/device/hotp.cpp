// The HOTP slot: its encrypted secret and its two typing options.
#include "hotp.h"

#include "apdu_exchange.h"
#include "base32.h"
#include "big_endian.h"
#include "byte_writer.h"
#include "device_registry.h"
#include "key_agreement.h"
#include "pass_through.h"
#include "result_codes.h"
#include "wiped_bytes.h"

#include <cstring>

namespace {

constexpr std::size_t kDecodeCapacity = 4096;
constexpr std::size_t kMaxSlotRecord = 2 + kMaxHotpSecretBytes;
constexpr std::size_t kMaxWriteApdu = 5 + kPublicKeySize + kMaxSealedRecord + 16;
constexpr std::uint8_t kFetchAgreementKey[] = {0x80, 0xC5, 0x01, 0x00, 0x00};
constexpr int kAgreementKeyReplyLength = kPublicKeySize + 2;

// 80 C5 00 00, Lc, host public key, cipher.
int buildWriteApdu(const std::uint8_t* keyPublic, const std::uint8_t* record, std::size_t recordLength,
                   hid::WipedArray<kMaxWriteApdu>& apdu, std::size_t& apduLength)
{
    static constexpr std::uint8_t kHead[] = {0x80, 0xC5, 0x00, 0x00};
    ByteWriter writer(apdu.data(), apdu.size());
    const int result = WriteSealedRecordApdu(writer, kHead, keyPublic, record, recordLength, nullptr);
    apduLength = writer.length();
    return result;
}

int writeSlotOverCtaphid(DeviceHandle handle, const std::uint8_t* record, std::size_t recordLength)
{
    PassThroughSession session(handle);
    if (!session.open()) {
        return kResultProtocolError;
    }
    PassThroughReply reply;
    int result = session.sendApdu(kFetchAgreementKey, sizeof kFetchAgreementKey, reply);
    if (result != kResultOk) {
        return result;
    }
    if (reply.bcnt() != kAgreementKeyReplyLength) {
        return kResultProtocolError;
    }
    std::uint8_t keyPublic[kPublicKeySize];
    std::memcpy(keyPublic, reply.payload(), sizeof keyPublic);
    hid::WipedArray<kMaxWriteApdu> apdu;
    std::size_t apduLength = 0;
    result = buildWriteApdu(keyPublic, record, recordLength, apdu, apduLength);
    if (result == kResultOk) {
        result = session.sendApdu(apdu.data(), apduLength, reply);
    }
    if (result != kResultOk) {
        return result;
    }
    if (reply.bcnt() != 2) {
        return kResultProtocolError;
    }
    const std::uint16_t statusWord = hid::readBe16(reply.payload());
    return statusWord == kStatusWordSuccess ? kResultOk : StatusWordResult(statusWord);
}

int writeSlotOverTransceive(DeviceHandle handle, const std::uint8_t* record, std::size_t recordLength)
{
    CommandReply reply;
    int result = ExchangeRequest(handle, kFetchAgreementKey, sizeof kFetchAgreementKey, reply);
    if (result != kResultOk) {
        return result;
    }
    if (reply.length < static_cast<int>(kPublicKeySize)) {
        return kResultProtocolError;
    }
    hid::WipedArray<kMaxWriteApdu> apdu;
    std::size_t apduLength = 0;
    result = buildWriteApdu(reply.data(), record, recordLength, apdu, apduLength);
    return result == kResultOk ? ExchangeApdu(handle, apdu.data(), apduLength, reply) : result;
}

// Writes the slot record: digits, secret length, secret.
int writeSlot(DeviceHandle handle, std::uint8_t digits, const std::uint8_t* secret, std::size_t secretLength)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    hid::WipedArray<kMaxSlotRecord> record;
    record[0] = digits;
    record[1] = static_cast<std::uint8_t>(secretLength);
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
    hid::WipedArray<kDecodeCapacity + 1> decoded;
    std::size_t decodedLength = kDecodeCapacity;
    Base32Decode(secret, static_cast<std::size_t>(secretLength), decoded.data(), &decodedLength);
    if (decodedLength > kMaxHotpSecretBytes) {
        return kResultInvalidArgument;
    }
    return writeSlot(handle, static_cast<std::uint8_t>(digits), decoded.data(), decodedLength);
}

int DeleteHotpSecret(DeviceHandle handle)
{
    return writeSlot(handle, 0, nullptr, 0);
}

void SetHotpOption(DeviceHandle handle, int autoEnter)
{
    // Configuration item 2 is "no Enter after the code".
    const std::uint8_t request[] = {0x80, 0xC5, 0x02,
                                    0x02, 0x01, static_cast<std::uint8_t>(autoEnter == 0 ? 1 : 0)};
    CommandReply reply;
    ExchangeRequest(handle, request, sizeof request, reply);
}

int SetNumericKeypad(DeviceHandle handle, int enabled)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const std::uint8_t request[] = {0x80, 0xC5, 0x02,
                                    0x06, 0x01, static_cast<std::uint8_t>(enabled != 0 ? 1 : 0)};
    if (kind != kInterfaceCtaphid) {
        CommandReply reply;
        return ExchangeApdu(handle, request, sizeof request, reply);
    }
    PassThroughSession session(handle);
    if (!session.open()) {
        return kResultProtocolError;
    }
    PassThroughReply reply;
    return session.sendApdu(request, sizeof request, reply);
}
