// CTAPHID: a message split into 64-byte packets, and the reply packets gathered back.
#include "crypto/wiped_buffers.h"
#include "device/device_context.h"
#include "device/exchange_deadline.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
#include "hid/big_endian.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kPacketTimeoutMs = 2000;
constexpr int kUnmatchedPacketPauseMs = 50;
constexpr int kNonceSize = 8;
constexpr std::uint8_t kErrorInvalidChannel = 0x0B;
constexpr int kMaxLeftovers = 256;
// How long the reply of an abandoned exchange is waited for: longer than a slow link holds a
// report back.
constexpr int kLeftoverWaitMs = 4000;
constexpr std::uint8_t kStatusWordOk[] = {0x90, 0x00};

using Packet = WipedArray<hid::kReportSize>;

int bcntOf(const std::uint8_t* packet)
{
    return hid::readBe16(packet + 5);
}

// The message one pass of the exchange sends.
struct Message
{
    std::uint32_t channel = kBroadcastChannel;
    std::uint8_t command = 0;
    const std::uint8_t* payload = nullptr;
    int length = 0;
    bool isInit = false;
};

int sendMessage(DeviceRecord& record, const Message& message)
{
    Packet packet;
    hid::writeBe32(packet.data(), message.channel);
    packet[4] = message.command;
    hid::writeBe16(packet.data() + 5, static_cast<std::uint16_t>(message.length));
    int sent = std::min(message.length, kCtaphidInitPayloadSize);
    if (sent > 0) {
        std::memcpy(packet.data() + kCtaphidHeaderSize, message.payload, static_cast<std::size_t>(sent));
    }
    if (const int written = WriteReport(record, packet.data()); written != 0) {
        return written;
    }
    for (std::uint8_t sequence = 0; sent < message.length; ++sequence) {
        packet.clear();
        hid::writeBe32(packet.data(), message.channel);
        packet[4] = sequence;
        const int chunk = std::min(message.length - sent, kCtaphidContPayloadSize);
        std::memcpy(packet.data() + 5, message.payload + sent, static_cast<std::size_t>(chunk));
        sent += chunk;
        if (const int written = WriteReport(record, packet.data()); written != 0) {
            return written;
        }
    }
    return 0;
}

int sendCancel(DeviceRecord& record, std::uint32_t channel)
{
    Packet packet;
    hid::writeBe32(packet.data(), channel);
    packet[4] = kCtaphidCancel;
    return WriteReport(record, packet.data());
}

bool isError(const std::uint8_t* packet, std::uint8_t code)
{
    return bcntOf(packet) == 1 && packet[7] == code;
}

bool isChannelBusy(const std::uint8_t* packet)
{
    return isError(packet, kCtaphidErrorChannelBusy);
}

// How one pass of receiving ended.
enum class Received
{
    Reply,     // `reply` holds the whole reply message, header included
    Resend,    // the key's channel was busy: send the whole request again
    Rechannel, // the key no longer knows the record's channel: allocate a new one and resend
    Finished,  // the exchange is over with `result` (which may be a delivered error reply)
};

class Exchange
{
public:
    Exchange(DeviceRecord& record, std::uint8_t* reply, int* replyLength)
        : m_record(record), m_reply(reply), m_replyLength(replyLength), m_capacity(*replyLength),
          m_running(record.handle)
    {}

    int run(const std::uint8_t* request, int requestLength)
    {
        if (m_record.replyAbandoned) {
            dropLeftovers();
        }
        return exchange(request, requestLength);
    }

private:
    struct Bytes
    {
        const std::uint8_t* data;
        std::size_t size;
    };

    // Reads away the reply an abandoned exchange is still owed (it may come late, after that
    // exchange's time-out), so that it is not taken as this request's reply: up to the reply's
    // last packet, a keepalive (the key still works on it), or the time limit.
    void dropLeftovers()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeftoverWaitMs);
        Packet packet;
        int continuationsLeft = -1; // not within a reply yet
        for (int i = 0; i < kMaxLeftovers && continuationsLeft != 0; ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (m_record.closed.load() || left.count() <= 0 ||
                ReadReport(m_record, packet.data(), static_cast<int>(left.count())) !=
                    static_cast<int>(hid::kReportSize)) {
                break;
            }
            const std::uint8_t command = packet[4];
            if (continuationsLeft > 0) {
                continuationsLeft -= (command & 0x80) == 0 ? 1 : 0;
            } else if (command == kCtaphidKeepalive) {
                break;
            } else if ((command & 0x80) != 0) {
                const int bcnt = bcntOf(packet.data());
                continuationsLeft = bcnt + kCtaphidHeaderSize > static_cast<int>(hid::kReportSize)
                                        ? (bcnt + 1) / kCtaphidContPayloadSize
                                        : 0;
            }
        }
        m_record.replyAbandoned = false;
    }

    int exchange(const std::uint8_t* request, int requestLength)
    {
        const bool passThrough = IsPassThrough();
        bool rechannelled = false;
        for (;;) {
            Message message;
            if (const int built = build(passThrough, request, requestLength, message); built != 0) {
                return built;
            }
            if (const int sent = sendMessage(m_record, message); sent != 0) {
                return sent;
            }
            // Until its reply is read whole, the key owes this request a reply.
            m_record.replyAbandoned = true;
            const Received received = receive(message, !passThrough && !rechannelled);
            if (received != Received::Finished || m_result == kResultOk) {
                m_record.replyAbandoned = false;
            }
            if (received == Received::Finished) {
                return m_result;
            }
            if (received == Received::Resend) {
                // A key that stays busy makes no progress: it too runs out of time.
                if (!m_deadline.idleTry()) {
                    return kResultTransportError;
                }
                continue;
            }
            if (received == Received::Rechannel) {
                // Keys recycle channels (every other program's INIT uses one up): once per
                // exchange a new one is allocated and the request sent again on it.
                rechannelled = true;
                m_record.channelId = kBroadcastChannel;
                continue;
            }
            if (passThrough) {
                return deliver({m_message.data(), m_message.size()}, true);
            }
            if (!message.isInit) {
                return deliver({m_message.data() + kCtaphidHeaderSize, m_message.size() - kCtaphidHeaderSize},
                               false);
            }
            if (const int adopted = adoptChannel(); adopted != 0) {
                return adopted;
            }
        }
    }

    int build(bool passThrough, const std::uint8_t* request, int requestLength, Message& message)
    {
        if (passThrough) {
            // The caller's buffer is a whole CTAPHID message.
            if (requestLength < kCtaphidHeaderSize) {
                return kResultInvalidArgument;
            }
            message.channel = hid::readBe32(request);
            message.command = request[4];
            message.length = bcntOf(request);
            message.payload = request + kCtaphidHeaderSize;
            message.isInit = message.command == kCtaphidInit;
            if (message.length > requestLength - kCtaphidHeaderSize || message.length > kCtaphidMaxPayload) {
                return kResultInvalidArgument;
            }
        } else if (m_record.channelId == kBroadcastChannel) {
            // The nonce is the request's first bytes; a shorter request leaves zeros.
            m_nonce.clear();
            if (requestLength > 0) {
                std::memcpy(m_nonce.data(), request,
                            static_cast<std::size_t>(std::min(requestLength, kNonceSize)));
            }
            message.command = kCtaphidInit;
            message.payload = m_nonce.data();
            message.length = kNonceSize;
            message.isInit = true;
        } else {
            if (requestLength > kCtaphidMaxPayload) {
                return kResultInvalidArgument;
            }
            message.channel = m_record.channelId;
            message.command = kCtaphidVendorApdu;
            message.payload = request;
            message.length = requestLength;
        }
        return 0;
    }

    // Reads one packet; false (with m_result set) when the exchange must end.
    bool readPacket(Packet& packet)
    {
        if (m_record.closed.load()) {
            m_result = kResultInvalidArgument;
            return false;
        }
        const int read = ReadReport(m_record, packet.data(), kPacketTimeoutMs);
        if (read != static_cast<int>(hid::kReportSize)) {
            m_result = read == hid::kReadGone ? kResultDeviceGone : kResultTransportError;
            return false;
        }
        return true;
    }

    Received finish(int result)
    {
        m_result = result;
        return Received::Finished;
    }

    Received receive(const Message& sent, bool mayRechannel)
    {
        Packet packet;
        for (;;) {
            if (!readPacket(packet)) {
                return Received::Finished;
            }
            const std::uint32_t channel = hid::readBe32(packet.data());
            const std::uint8_t command = packet[4];
            if (channel == sent.channel && command == kCtaphidError) {
                if (isChannelBusy(packet.data())) {
                    return Received::Resend;
                }
                if (mayRechannel && !sent.isInit && isError(packet.data(), kErrorInvalidChannel)) {
                    return Received::Rechannel;
                }
                break;
            }
            if (channel == sent.channel && command == kCtaphidKeepalive && bcntOf(packet.data()) == 1) {
                // The key waits for its user: progress, up to the overall limit.
                SetLastDeviceStatus(m_record, packet[7]);
                m_deadline.progress();
            }
            if (m_running.takeCancel()) {
                if (const int written = sendCancel(m_record, sent.channel); written != 0) {
                    return finish(written);
                }
            }
            if (channel == sent.channel && command == sent.command) {
                const bool nonceEchoed =
                    channel != kBroadcastChannel ||
                    std::memcmp(packet.data() + kCtaphidHeaderSize, sent.payload,
                                static_cast<std::size_t>(std::min(sent.length, kNonceSize))) == 0;
                if (nonceEchoed) {
                    break;
                }
            }
            DeviceSleep(kUnmatchedPacketPauseMs);
            m_deadline.paused(kUnmatchedPacketPauseMs);
            if (m_deadline.expired()) {
                return finish(kResultTransportError);
            }
        }
        return assemble(sent.channel, packet);
    }

    Received assemble(std::uint32_t channel, const Packet& first)
    {
        const int bcnt = bcntOf(first.data());
        if (bcnt > kCtaphidMaxPayload) {
            return finish(kResultProtocolError);
        }
        const std::size_t total = static_cast<std::size_t>(bcnt) + kCtaphidHeaderSize;
        m_message.clear();
        m_message.append(first.data(), std::min(total, hid::kReportSize));
        const int continuations = total > hid::kReportSize ? (bcnt + 1) / kCtaphidContPayloadSize : 0;
        Packet packet;
        for (int sequence = 0; sequence < continuations;) {
            if (!readPacket(packet)) {
                return Received::Finished;
            }
            if (hid::readBe32(packet.data()) != channel) {
                if (m_deadline.expired()) {
                    return finish(kResultTransportError);
                }
                continue;
            }
            if (packet[4] == kCtaphidError) {
                if (isChannelBusy(packet.data())) {
                    return Received::Resend;
                }
                // An error mid-reply becomes the reply: its header and code, then a success word.
                std::uint8_t errorReply[10];
                std::memcpy(errorReply, packet.data(), 8);
                std::memcpy(errorReply + 8, kStatusWordOk, 2);
                return finish(deliver({errorReply, sizeof errorReply}, false));
            }
            if (packet[4] != sequence) {
                return finish(kResultTransportError);
            }
            const std::size_t chunk =
                std::min(total - m_message.size(), static_cast<std::size_t>(kCtaphidContPayloadSize));
            m_message.append(packet.data() + 5, chunk);
            ++sequence;
        }
        return Received::Reply;
    }

    // Copies bytes (and, for pass-through, a success word) into the caller's reply buffer.
    int deliver(Bytes bytes, bool appendStatusWord)
    {
        const std::size_t length = bytes.size + (appendStatusWord ? 2 : 0);
        if (length > static_cast<std::size_t>(m_capacity)) {
            return kResultProtocolError;
        }
        std::memcpy(m_reply, bytes.data, bytes.size);
        if (appendStatusWord) {
            std::memcpy(m_reply + bytes.size, kStatusWordOk, 2);
        }
        *m_replyLength = static_cast<int>(length);
        return kResultOk;
    }

    // The INIT reply names the key's channel for this record from now on.
    int adoptChannel()
    {
        constexpr std::size_t kChannelOffset = kCtaphidHeaderSize + 8;
        if (m_message[4] != kCtaphidInit || m_message.size() < kChannelOffset + 4) {
            return kResultProtocolError;
        }
        const std::uint32_t channel = hid::readBe32(m_message.data() + kChannelOffset);
        if (channel == kBroadcastChannel) {
            return kResultProtocolError;
        }
        m_record.channelId = channel;
        return 0;
    }

    DeviceRecord& m_record;
    std::uint8_t* m_reply;
    int* m_replyLength;
    const int m_capacity;
    WipedArray<kNonceSize> m_nonce;
    WipedBytes m_message;
    int m_result = kResultOk;
    RunningExchange m_running;
    ExchangeDeadline m_deadline;
};

} // namespace

int CtaphidExchange(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                    int* replyLength)
{
    if (!IsRegistryReady()) {
        return kResultTransportError;
    }
    HeldRecord held = HoldRecord(handle);
    if (!held.record) {
        return kResultInvalidArgument;
    }
    if (requestLength < 0 || (request == nullptr && requestLength > 0) || reply == nullptr ||
        replyLength == nullptr || *replyLength < 0) {
        return kResultInvalidArgument;
    }
    Exchange exchange(*held.record, reply, replyLength);
    return exchange.run(request, requestLength);
}
