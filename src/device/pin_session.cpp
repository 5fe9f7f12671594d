// getKeyAgreement and the shared secret of the PIN protocol.
#include "device/pin_session.h"

#include "device/byte_writer.h"
#include "device/cbor_writer.h"
#include "device/pin.h"
#include "device/result_codes.h"

namespace {

constexpr std::size_t kMaxPinMessage = 256;
constexpr int kKeyPinProtocol = 1;
constexpr int kKeySubCommand = 2;
constexpr int kKeyAgreementKey = 3;
constexpr int kPinProtocolOne = 1;
constexpr std::uint8_t kSubCommandGetKeyAgreement = 0x02;

} // namespace

CborWriter WriteClientPinHead(ByteWriter& writer, std::uint8_t subCommand, std::size_t extraEntries)
{
    writer.put(kCtap2ClientPin);
    CborWriter cbor(writer);
    // The CBOR map states its entry count up front, so extraEntries must equal the number of
    // entries the caller then adds. One too few or too many makes the message malformed.
    cbor.map(2 + extraEntries);
    cbor.integer(kKeyPinProtocol);
    cbor.integer(kPinProtocolOne);
    cbor.integer(kKeySubCommand);
    cbor.integer(subCommand);
    return cbor;
}

int PinSession::begin()
{
    if (!m_channel.open()) {
        return kResultProtocolError;
    }
    // The message takes 6 of the 8 bytes: 06 for the command, A2 for a map of two, then 01 01 and
    // 02 02.
    std::uint8_t message[8];
    ByteWriter writer(message, sizeof message);
    WriteClientPinHead(writer, kSubCommandGetKeyAgreement, 0);
    CommandReply reply;
    const int result = m_channel.sendTunnelled(message, writer.length(), reply);
    if (result != kResultOk) {
        return result;
    }
    std::uint8_t keyPublic[kPublicKeySize];
    // The status byte is tested first; only a success reply is parsed as CBOR, starting at the
    // byte after the status.
    if (Ctap2Status(reply) != 0 ||
        !ReadCoseKeyReply(reply.data() + 1, static_cast<std::size_t>(reply.length - 1), keyPublic)) {
        return kResultProtocolError;
    }
    // This fills both m_hostPublic and m_secret. sendClientPin, readToken and secret() depend on
    // them, so begin() must have returned 0 before any of these is used.
    return AgreeSharedSecret(keyPublic, m_hostPublic, m_secret.data());
}

int PinSession::sendClientPin(std::uint8_t subCommand, std::initializer_list<ClientPinEntry> entries,
                              TunnelLc lc, CommandReply& reply)
{
    WipedArray<kMaxPinMessage> message;
    ByteWriter writer(message.data(), message.size());
    // The extra 1 is the host's keyAgreement entry. For setPIN, with two entries, the head
    // announces 2 + 1 + 2 = 5.
    CborWriter cbor = WriteClientPinHead(writer, subCommand, 1 + entries.size());
    cbor.integer(kKeyAgreementKey);
    std::uint8_t coseKey[kCoseKeySize];
    WriteCoseKey(m_hostPublic, coseKey);
    // WriteCoseKey yields finished CBOR, so its bytes go in raw as the value of key 3, past the
    // CborWriter.
    writer.putBytes(coseKey, sizeof coseKey);
    for (const ClientPinEntry& entry : entries) {
        cbor.integer(entry.key);
        // The length is narrowed to one byte, so an entry may hold at most 255 bytes; the largest
        // one sent by the PIN commands is the 64-byte newPinEnc. Entries are written in the order
        // given.
        cbor.byteStringWithLengthByte(entry.bytes, static_cast<std::uint8_t>(entry.length));
    }
    return m_channel.send(message.data(), writer.length(), lc, reply);
}

int PinSession::readToken(const CommandReply& reply, std::uint8_t* token) const
{
    if (Ctap2Status(reply) != 0) {
        return Ctap2Status(reply);
    }
    const std::uint8_t* encryptedToken = nullptr;
    if (!ReadPinTokenReply(reply.data() + 1, static_cast<std::size_t>(reply.length - 1), encryptedToken)) {
        return kResultProtocolError;
    }
    // encryptedToken is only set by a successful ReadPinTokenReply, hence the check before it is
    // used. Exactly kPinTokenSize bytes are decrypted, so token must have room for 16.
    return DecryptWithSecret(secret(), encryptedToken, kPinTokenSize, token);
}
