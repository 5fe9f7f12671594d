// getKeyAgreement and the shared secret of the PIN protocol.
#include "pin_session.h"

#include "byte_writer.h"
#include "pin.h"
#include "result_codes.h"

namespace {

constexpr std::size_t kMaxPinMessage = 256;

} // namespace

int PinSession::begin()
{
    if (!m_channel.open()) {
        return kResultProtocolError;
    }
    static constexpr std::uint8_t kGetKeyAgreement[] = {kCtap2ClientPin, 0xA2, 0x01, 0x01, 0x02, 0x02};
    CommandReply reply;
    const int result = m_channel.sendTunnelled(kGetKeyAgreement, sizeof kGetKeyAgreement, reply);
    if (result != kResultOk) {
        return result;
    }
    std::uint8_t keyPublic[kPublicKeySize];
    if (Ctap2Status(reply) != 0 ||
        !ReadCoseKeyReply(reply.data() + 1, static_cast<std::size_t>(reply.length - 1), keyPublic)) {
        return kResultProtocolError;
    }
    return AgreeSharedSecret(keyPublic, m_hostPublic, m_secret.data());
}

int PinSession::sendClientPin(std::uint8_t subCommand, std::initializer_list<ClientPinEntry> entries,
                              TunnelLc lc, CommandReply& reply)
{
    hid::WipedArray<kMaxPinMessage> message;
    ByteWriter writer(message.data(), message.size());
    const auto mapSize = static_cast<std::uint8_t>(0xA3 + entries.size());
    const std::uint8_t head[] = {kCtap2ClientPin, mapSize, 0x01, 0x01, 0x02, subCommand, 0x03};
    writer.putBytes(head, sizeof head);
    std::uint8_t coseKey[kCoseKeySize];
    WriteCoseKey(m_hostPublic, coseKey);
    writer.putBytes(coseKey, sizeof coseKey);
    for (const ClientPinEntry& entry : entries) {
        const std::uint8_t entryHead[] = {entry.key, 0x58, static_cast<std::uint8_t>(entry.length)};
        writer.putBytes(entryHead, sizeof entryHead);
        writer.putBytes(entry.bytes, entry.length);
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
    return DecryptWithSecret(secret(), encryptedToken, kPinTokenSize, token);
}
