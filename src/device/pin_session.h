// The opening every PIN-protocol operation shares: the channel, getKeyAgreement and the
// shared secret that protects what follows. Nothing of it outlives the operation.
#pragma once

#include "ctap2_channel.h"
#include "key_agreement.h"
#include "wiped_bytes.h"

#include <cstdint>

class PinSession
{
public:
    PinSession(DeviceHandle handle, Ctap2Route route) : m_channel(handle, route) {}

    // Sets the channel up (failure: kResultProtocolError), asks the key for its agreement key
    // and derives the shared secret. Returns 0, kResultProtocolError for a refused or
    // malformed reply, or the transport, status-word or crypto-facade result.
    int begin();

    Ctap2Channel& channel() { return m_channel; }
    const std::uint8_t* secret() const { return m_secret.data(); }
    // The host's public key as the COSE key the messages carry.
    void writeCoseKey(std::uint8_t* out) const { WriteCoseKey(m_hostPublic, out); }

private:
    Ctap2Channel m_channel;
    hid::WipedArray<kSharedSecretSize> m_secret;
    std::uint8_t m_hostPublic[kPublicKeySize] = {};
};

// CTAP2 clientPIN (command 0x06) with protocol 1, and its subcommands.
inline constexpr std::uint8_t kCtap2ClientPin = 0x06;
