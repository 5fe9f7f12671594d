// getKeyAgreement and the shared secret of the PIN protocol.
#include "pin_session.h"

#include "result_codes.h"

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
