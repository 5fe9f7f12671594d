// CTAP2 messages over a pass-through session or the tunnel APDU.
#include "device/ctap2_channel.h"

#include "device/byte_writer.h"
#include "device/command_bytes.h"
#include "device/command_exchange.h"
#include "device/device_registry.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"

#include <cstring>

namespace {

// Carries CTAP2 messages to the key either inside a pass-through session or wrapped in a tunnel
// APDU sent by ExchangeRequest. Call open before sending, since the pass-through route has no
// session until then. On success both send methods leave the CTAP2 status byte and its data in
// reply, with the APDU status word of a tunnelled reply removed. sendTunnelled wraps the message
// on either route, putting the APDU inside the session when that is the route.
constexpr std::size_t kMaxTunnelApdu = 512;

// Builds 80 C5 03 00, Lc, message.
int buildTunnelApdu(const std::uint8_t* message, std::size_t length, TunnelLc lc,
                    WipedArray<kMaxTunnelApdu>& apdu, std::size_t& apduLength)
{
    // A short Lc is a single byte, so a length of 256 would be written as 0.
    if (lc == TunnelLc::Short && length > 0xFF) {
        return kResultInvalidArgument;
    }
    ByteWriter writer(apdu.data(), apdu.size());
    writer.putBytes(kHeadCtap2Tunnel.data(), kHeadCtap2Tunnel.size());
    if (lc == TunnelLc::Short) {
        writer.put(static_cast<std::uint8_t>(length));
    } else {
        // Extended Lc is a zero and two length bytes: 300 becomes 00 01 2C. A length beyond 16
        // bits is cut here but still refused, as such a message overflows the 512-byte buffer.
        writer.put(0);
        writer.put16(static_cast<std::uint16_t>(length));
    }
    writer.putBytes(message, length);
    if (writer.overflowed()) {
        return kResultInvalidArgument;
    }
    apduLength = writer.length();
    return kResultOk;
}

// Strips the status word of a tunnel reply; the CTAP2 status byte must remain. A CTAP2 error
// is the answer whatever status word follows it: some keys end such a reply with 6F00.
int takeTunnelReply(CommandReply& reply, bool statusWordErrorIsProtocolError)
{
    // Three bytes are the least that hold a CTAP2 status and a status word: 2E 6F 00 becomes the
    // one byte 2E. A bare 6F 00 is too short and goes to the check below.
    if (reply.length >= 3 && reply.data()[0] != 0) {
        reply.length -= 2;
        return kResultOk;
    }
    const int checked = CheckStatusWord(reply.data(), reply.length);
    if (checked != kResultOk) {
        return statusWordErrorIsProtocolError ? kResultProtocolError : checked;
    }
    reply.length -= 2;
    // A bare 90 00 leaves no CTAP2 status byte, so it is no answer.
    return reply.length >= 1 ? kResultOk : kResultProtocolError;
}

} // namespace

int ExchangeTunnelApdu(DeviceHandle handle, const std::uint8_t* message, std::size_t length, TunnelLc lc,
                       CommandReply& reply)
{
    WipedArray<kMaxTunnelApdu> apdu;
    std::size_t apduLength = 0;
    const int result = buildTunnelApdu(message, length, lc, apdu, apduLength);
    // The reply keeps its status word here; send strips it with takeTunnelReply.
    return result == kResultOk ? ExchangeRequest(handle, apdu.data(), apduLength, reply) : result;
}

Ctap2Route RouteForKind(int kind)
{
    return kind == kInterfaceCtaphid ? Ctap2Route::PassThrough : Ctap2Route::Tunnel;
}

Ctap2Channel::Ctap2Channel(DeviceHandle handle, Ctap2Route route) : m_handle(handle), m_route(route) {}

bool Ctap2Channel::open()
{
    if (m_route == Ctap2Route::Tunnel) {
        return true;
    }
    // The session is created here rather than in the constructor, so a tunnel channel never has
    // one. Opening again replaces the earlier session.
    m_session.emplace(m_handle);
    return m_session->open();
}

int Ctap2Channel::sendInSession(std::uint8_t command, const std::uint8_t* payload, std::size_t length,
                                CommandReply& reply)
{
    // True before open, and on the tunnel route.
    if (!m_session) {
        return kResultProtocolError;
    }
    PassThroughReply message;
    const int result = m_session->send(command, payload, length, message);
    if (result != kResultOk) {
        return result;
    }
    // The reply must belong to this session's channel and echo the command before its length and
    // payload are used.
    if (!message.is(m_session->channel(), command)) {
        return kResultProtocolError;
    }
    reply.length = message.bcnt();
    std::memcpy(reply.buffer.data(), message.payload(), static_cast<std::size_t>(reply.length));
    return kResultOk;
}

int Ctap2Channel::send(const std::uint8_t* message, std::size_t length, TunnelLc lc, CommandReply& reply)
{
    if (m_route == Ctap2Route::PassThrough) {
        // lc plays no part here: the message goes out without an APDU, so there is no status word
        // to strip, but the CTAP2 status byte must be present.
        const int result = sendInSession(kCtaphidCbor, message, length, reply);
        if (result != kResultOk) {
            return result;
        }
        return reply.length >= 1 ? kResultOk : kResultProtocolError;
    }
    const int result = ExchangeTunnelApdu(m_handle, message, length, lc, reply);
    return result == kResultOk ? takeTunnelReply(reply, false) : result;
}

int Ctap2Channel::sendTunnelled(const std::uint8_t* message, std::size_t length, CommandReply& reply)
{
    WipedArray<kMaxTunnelApdu> apdu;
    std::size_t apduLength = 0;
    // Always a short Lc, which limits the message to 255 bytes.
    int result = buildTunnelApdu(message, length, TunnelLc::Short, apdu, apduLength);
    if (result != kResultOk) {
        return result;
    }
    if (m_route == Ctap2Route::PassThrough) {
        result = sendInSession(kCtaphidVendorApdu, apdu.data(), apduLength, reply);
        // Inside a session a failing status word becomes kResultProtocolError; on the tunnel route
        // below, the caller gets the status word's own result.
        return result == kResultOk ? takeTunnelReply(reply, true) : result;
    }
    result = ExchangeRequest(m_handle, apdu.data(), apduLength, reply);
    return result == kResultOk ? takeTunnelReply(reply, false) : result;
}
