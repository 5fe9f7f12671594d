// Fetching the agreement key and sending sealed records.
#include "device/sealed_record.h"

#include "crypto/crypto_facade.h"
#include "device/byte_writer.h"
#include "device/result_codes.h"

int FetchAgreementKey(DeviceHandle handle, CommandReply& reply)
{
    // ExchangeRequest hands the status word back unjudged, unlike the ExchangeApdu used below, so
    // a result of 0 here does not yet mean the key agreed.
    return ExchangeRequest(handle, kFetchAgreementKeyApdu.data(), kFetchAgreementKeyApdu.size(), reply);
}

int BuildSealedApdu(const ApduHead& head, const std::uint8_t* keyPublic, const std::uint8_t* record,
                    std::size_t length, const std::uint8_t* iv, SealedApdu& apdu)
{
    std::uint8_t hostPublic[kPublicKeySize];
    // Padding can add up to one whole block, so the cipher needs that much more room than the
    // largest record.
    WipedArray<kMaxSealedRecord + kCryptoBlockSize> cipher;
    std::size_t cipherLength = 0;
    const int result = SealRecord(keyPublic, record, length, iv, hostPublic, cipher.data(), &cipherLength);
    if (result != kResultOk) {
        return result;
    }
    ByteWriter writer(apdu.bytes.data(), apdu.bytes.size());
    writer.putBytes(head.data(), head.size());
    // Lc is a single byte: callers must keep the public key and the cipher together within 255
    // bytes.
    writer.put(static_cast<std::uint8_t>(kPublicKeySize + cipherLength));
    writer.putBytes(hostPublic, sizeof hostPublic);
    writer.putBytes(cipher.data(), cipherLength);
    apdu.length = writer.length();
    // An overflow becomes an error here, so SendSealedRecord stops before a truncated command is
    // sent.
    return writer.overflowed() ? kResultInvalidArgument : kResultOk;
}

int SendSealedRecord(DeviceHandle handle, const ApduHead& head, const std::uint8_t* keyPublic,
                     const std::uint8_t* record, std::size_t length, const std::uint8_t* iv)
{
    SealedApdu apdu;
    const int result = BuildSealedApdu(head, keyPublic, record, length, iv, apdu);
    if (result != kResultOk) {
        return result;
    }
    // Only the result matters for a write; the reply's data is dropped.
    CommandReply reply;
    return ExchangeApdu(handle, apdu.bytes.data(), apdu.length, reply);
}
