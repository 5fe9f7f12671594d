// How one command's CTAP2 messages reach the key: as CTAPHID CBOR messages in a
// pass-through session (a CTAPHID interface), or inside the tunnel APDU 80 C5 03 00
// through Transceive (either interface).
#pragma once

#include "device/apdu_exchange.h"
#include "device/device_handle.h"
#include "device/pass_through.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class Ctap2Route
{
    PassThrough,
    Tunnel,
};

// The tunnel APDU's length field: one byte (PIN commands) or 00 and two bytes.
enum class TunnelLc
{
    Short,
    Extended,
};

// Sends message inside the tunnel APDU through Transceive and hands back the reply as it
// came: the transport result only, for messages whose answer does not matter.
int ExchangeTunnelApdu(DeviceHandle handle, const std::uint8_t* message, std::size_t length, TunnelLc lc,
                       CommandReply& reply);

// PassThrough for a CTAPHID interface (kind 2), Tunnel for every other kind.
Ctap2Route RouteForKind(int kind);

class Ctap2Channel
{
public:
    Ctap2Channel(DeviceHandle handle, Ctap2Route route);

    // Sets up the pass-through session (INIT); nothing to do for the tunnel. False when the
    // key did not answer INIT as required.
    bool open();

    // Sends a CTAP2 message. On 0, reply holds the reply data: the CTAP2 status byte, then
    // CBOR. A reply on another channel or command, or without a status byte, gives
    // kResultProtocolError; a tunnel status word other than 0x9000 its StatusWordResult.
    int send(const std::uint8_t* message, std::size_t length, TunnelLc lc, CommandReply& reply);

    // Sends the message inside the tunnel APDU with a one-byte Lc on either route (in the
    // session as vendor command 0xC1). A status word other than 0x9000 gives
    // kResultProtocolError in the session and its StatusWordResult through Transceive.
    int sendTunnelled(const std::uint8_t* message, std::size_t length, CommandReply& reply);

    Ctap2Route route() const { return m_route; }
    std::uint32_t channel() const { return m_session ? m_session->channel() : 0; }

private:
    int sendInSession(std::uint8_t command, const std::uint8_t* payload, std::size_t length,
                      CommandReply& reply);

    DeviceHandle m_handle;
    Ctap2Route m_route;
    std::optional<PassThroughSession> m_session;
};

// The CTAP2 status byte of reply data.
inline std::uint8_t Ctap2Status(const CommandReply& reply)
{
    return reply.data()[0];
}
