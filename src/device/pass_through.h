// A pass-through sequence over CTAPHID: the caller frames its own messages on a channel it
// allocates itself, while pass-through mode is on for exactly the sequence's lifetime.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/device_handle.h"

#include <cstddef>
#include <cstdint>

// The INIT nonce of every pass-through sequence.
inline constexpr std::uint8_t kPassThroughNonce[8] = {0x52, 0x37, 0x4D, 0x37, 0x6B, 0x77, 0x64, 0x6E};

inline constexpr int kCommandReplyCapacity = 2048;

// One reply message: channel, command, BCNT, payload (then the transport's 0x90 0x00).
// Wiped on release, as payloads may carry key material.
struct PassThroughReply
{
    WipedArray<kCommandReplyCapacity> buffer;
    int length = 0;

    std::uint32_t channel() const;
    std::uint8_t command() const;
    // The payload length the header announces; 0 when the reply is too short for a header.
    int bcnt() const;
    const std::uint8_t* payload() const { return buffer.data() + 7; }
    // Whether the reply holds a whole message on channel with this command.
    bool is(std::uint32_t channel, std::uint8_t command) const;
};

class PassThroughSession
{
public:
    // Turns pass-through mode on; the destructor turns it off again.
    explicit PassThroughSession(DeviceHandle handle);
    ~PassThroughSession();
    PassThroughSession(const PassThroughSession&) = delete;
    PassThroughSession& operator=(const PassThroughSession&) = delete;

    // Allocates the session's channel with INIT on the broadcast channel. False when the
    // exchange fails or the reply is not an INIT reply of 17 bytes on the broadcast channel.
    bool open();

    // Sends command with payload on the session's channel. Returns the transport result;
    // the caller checks the reply's header.
    int send(std::uint8_t command, const std::uint8_t* payload, std::size_t length, PassThroughReply& reply);

    // Sends an APDU under the vendor command 0xC1. Returns the transport result, or
    // kResultProtocolError when the reply is not a whole message on this channel and command.
    int sendApdu(const std::uint8_t* apdu, std::size_t length, PassThroughReply& reply);

    std::uint32_t channel() const { return m_channel; }

private:
    DeviceHandle m_handle;
    std::uint32_t m_channel = 0xFFFFFFFF;
};
