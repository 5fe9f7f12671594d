// Pass-through sequences: INIT on the broadcast channel, then messages on the new channel.
#include "device/pass_through.h"

#include "device/byte_writer.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

namespace {

// open() sends INIT here and expects the reply here as well, because the session has no channel of
// its own until that reply is read.
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;
// An INIT reply carries the 8-byte nonce, the new 4-byte channel and 5 more bytes: 8 + 4 + 5 = 17.
constexpr int kInitReplyLength = 17;
// Largest message a pass-through command of this layer sends: header and payload.
constexpr std::size_t kMaxMessage = 512;

} // namespace

std::uint32_t PassThroughReply::channel() const
{
    // The accessors check length first, since buffer bytes past it were not received. Zero stands
    // for a missing field.
    if (length < 4) {
        return 0;
    }
    return hid::readBe32(buffer.data());
}

std::uint8_t PassThroughReply::command() const
{
    return length >= 5 ? buffer[4] : 0;
}

int PassThroughReply::bcnt() const
{
    if (length < kCtaphidHeaderSize) {
        return 0;
    }
    return hid::readBe16(buffer.data() + 5);
}

bool PassThroughReply::is(std::uint32_t expectedChannel, std::uint8_t expectedCommand) const
{
    // The size test runs first, so the header fields compared after it were received. With a
    // 7-byte header, a BCNT of 17 needs a length of at least 24; trailing bytes such as 0x90 0x00
    // are allowed, a truncated payload is not.
    return length >= kCtaphidHeaderSize && channel() == expectedChannel && command() == expectedCommand &&
           bcnt() <= length - kCtaphidHeaderSize;
}

PassThroughSession::PassThroughSession(DeviceHandle handle) : m_handle(handle)
{
    const std::uint8_t on = 1;
    SetPassThrough(m_handle, &on);
}

PassThroughSession::~PassThroughSession()
{
    const std::uint8_t off = 0;
    SetPassThrough(m_handle, &off);
}

bool PassThroughSession::open()
{
    m_channel = kBroadcast;
    PassThroughReply reply;
    if (send(kCtaphidInit, kPassThroughNonce, sizeof kPassThroughNonce, reply) != 0) {
        return false;
    }
    if (!reply.is(kBroadcast, kCtaphidInit) || reply.bcnt() != kInitReplyLength) {
        return false;
    }
    // The new channel follows the 8 nonce bytes of the payload. Every later send() uses it, so
    // open() must succeed before other commands are sent.
    m_channel = hid::readBe32(reply.payload() + 8);
    return true;
}

int PassThroughSession::send(std::uint8_t command, const std::uint8_t* payload, std::size_t length,
                             PassThroughReply& reply)
{
    WipedArray<kMaxMessage> message;
    ByteWriter writer(message.data(), message.size());
    writer.put32(m_channel);
    writer.put(command);
    writer.put16(static_cast<std::uint16_t>(length));
    writer.putBytes(payload, length);
    // The header takes 7 of the 512 bytes, so a payload of more than 505 bytes is refused here,
    // before anything reaches the key.
    if (writer.overflowed()) {
        return kResultInvalidArgument;
    }
    // length goes in as the buffer's capacity and comes back as the number of bytes received, so
    // it must be set again before each exchange, even for a reused reply.
    reply.length = static_cast<int>(reply.buffer.size());
    return CtaphidExchange(m_handle, message.data(), writer.intLength(), reply.buffer.data(), &reply.length);
}

int PassThroughSession::sendApdu(const std::uint8_t* apdu, std::size_t length, PassThroughReply& reply)
{
    const int result = send(kCtaphidVendorApdu, apdu, length, reply);
    if (result != kResultOk) {
        return result;
    }
    return reply.is(m_channel, kCtaphidVendorApdu) ? kResultOk : kResultProtocolError;
}
