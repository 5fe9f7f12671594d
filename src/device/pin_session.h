// The opening every PIN-protocol operation shares: the channel, getKeyAgreement and the
// shared secret that protects what follows. Nothing of it outlives the operation.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/cbor_writer.h"
#include "device/ctap2_channel.h"
#include "device/key_agreement.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// One byte-string entry of a clientPIN map, after the entries every message starts with.
struct ClientPinEntry
{
    std::uint8_t key;
    const std::uint8_t* bytes;
    std::size_t length;
};

class PinSession
{
public:
    PinSession(DeviceHandle handle, Ctap2Route route) : m_channel(handle, route) {}

    // Sets the channel up (failure: kResultProtocolError), asks the key for its agreement key
    // and derives the shared secret. Returns 0, kResultProtocolError for a refused or
    // malformed reply, or the transport, status-word or crypto-facade result.
    int begin();

    const Ctap2Channel& channel() const { return m_channel; }
    const std::uint8_t* secret() const { return m_secret.data(); }

    // Sends clientPIN: pinProtocol 1, subCommand, the host's keyAgreement, then entries.
    // Returns what Ctap2Channel::send returns.
    int sendClientPin(std::uint8_t subCommand, std::initializer_list<ClientPinEntry> entries, TunnelLc lc,
                      CommandReply& reply);

    // Decrypts the PIN/UV token of a token reply into token (kPinTokenSize bytes). A status
    // other than 0 comes back as it stands; a success without a well-formed token is
    // kResultProtocolError, never 0 without a token.
    int readToken(const CommandReply& reply, std::uint8_t* token) const;

private:
    Ctap2Channel m_channel;
    WipedArray<kSharedSecretSize> m_secret;
    std::uint8_t m_hostPublic[kPublicKeySize] = {};
};

// CTAP2 clientPIN (command 0x06) with protocol 1, and its subcommands.
inline constexpr std::uint8_t kCtap2ClientPin = 0x06;

// Writes the command byte and opens the message map: {1: protocol 1, 2: subCommand, then
// extraEntries more entries, which the returned writer adds}.
CborWriter WriteClientPinHead(ByteWriter& writer, std::uint8_t subCommand, std::size_t extraEntries);
