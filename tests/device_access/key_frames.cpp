// Key-side framing written apart from the host's, so that one mistake cannot hide in both.
#include "key_frames.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace fakehid {

namespace {

// Writes the most significant byte first, so 0x01020304 becomes 01 02 03 04. PacketChannel reads
// it back the same way.
void putChannel(Report& packet, std::uint32_t channel)
{
    for (int i = 0; i < 4; ++i) {
        packet[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(channel >> (24 - 8 * i));
    }
}

} // namespace

// The byte count is written as given and not compared with the payload, so a test can announce a
// longer message than this packet holds or send an error with a count of its own. Payload past 57
// bytes is cut off, and unused bytes stay zero.
Report CtaphidInitPacket(std::uint32_t channel, std::uint8_t command, std::uint16_t bcnt,
                         const Bytes& payload)
{
    Report packet{};
    putChannel(packet, channel);
    packet[4] = command;
    packet[5] = static_cast<std::uint8_t>(bcnt >> 8);
    packet[6] = static_cast<std::uint8_t>(bcnt);
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 57), packet.begin() + 7);
    return packet;
}

// The sequence number takes the place of the command in byte 4. It has to stay below 0x80, because
// that bit is what marks an initialisation packet. The shorter header leaves room for 59 payload
// bytes.
Report CtaphidContPacket(std::uint32_t channel, std::uint8_t sequence, const Bytes& payload)
{
    Report packet{};
    putChannel(packet, channel);
    packet[4] = sequence;
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 59), packet.begin() + 5);
    return packet;
}

// The first packet announces the full size but carries at most 57 bytes. A 100-byte payload
// becomes 57 bytes and then 43 in continuation packet 0; with 57 or fewer the loop does not run.
std::vector<Report> CtaphidMessage(std::uint32_t channel, std::uint8_t command, const Bytes& payload)
{
    std::vector<Report> packets;
    const Bytes first(payload.begin(),
                      payload.begin() + static_cast<long>(std::min<std::size_t>(payload.size(), 57)));
    packets.push_back(CtaphidInitPacket(channel, command, static_cast<std::uint16_t>(payload.size()), first));
    std::uint8_t sequence = 0;
    for (std::size_t at = 57; at < payload.size(); at += 59) {
        const auto end = payload.begin() + static_cast<long>(std::min(payload.size(), at + 59));
        packets.push_back(
            CtaphidContPacket(channel, sequence++, Bytes(payload.begin() + static_cast<long>(at), end)));
    }
    return packets;
}

std::vector<Report> CtaphidInitReply(const Bytes& nonce, std::uint32_t newChannel)
{
    Bytes payload = nonce;
    // The nonce field has a fixed size of 8 bytes, so a shorter nonce is zero-filled and a longer
    // one cut. Otherwise the channel behind it would sit at the wrong offset.
    payload.resize(8);
    for (int i = 0; i < 4; ++i) {
        payload.push_back(static_cast<std::uint8_t>(newChannel >> (24 - 8 * i)));
    }
    payload.insert(payload.end(), {2, 1, 0, 0, 0x05});
    // The reply goes out on the broadcast channel, since the host has no channel of its own yet.
    // Its 8 + 4 + 5 = 17 bytes fit into one packet.
    return CtaphidMessage(0xFFFFFFFF, 0x86, payload);
}

std::uint32_t PacketChannel(const Report& packet)
{
    return std::uint32_t{packet[0]} << 24 | std::uint32_t{packet[1]} << 16 | std::uint32_t{packet[2]} << 8 |
           packet[3];
}

std::uint8_t PacketCommand(const Report& packet)
{
    return packet[4];
}

int PacketBcnt(const Report& packet)
{
    return packet[5] << 8 | packet[6];
}

// The first packet's byte count decides where to stop, which keeps zero padding out of the result.
// Channels and sequence numbers are not checked, so the packets from `first` on must belong to one
// message, in order. If some are missing, at() throws instead of reading past the end.
Bytes HostMessagePayload(const std::vector<Report>& packets, std::size_t first)
{
    const std::size_t length = static_cast<std::size_t>(PacketBcnt(packets.at(first)));
    Bytes payload(packets[first].begin() + 7, packets[first].begin() + 7 + std::min<std::size_t>(length, 57));
    for (std::size_t i = first + 1; payload.size() < length; ++i) {
        const std::size_t take = std::min<std::size_t>(length - payload.size(), 59);
        payload.insert(payload.end(), packets.at(i).begin() + 5,
                       packets.at(i).begin() + 5 + static_cast<long>(take));
    }
    return payload;
}

// The length byte comes from the size of the data, even where that exceeds the 61 bytes copied. A
// different marker gives a report that the host has to ignore.
Report FeatureChunk(std::uint8_t control, const Bytes& data, std::uint8_t marker)
{
    Report report{};
    report[0] = marker;
    report[1] = control;
    report[2] = static_cast<std::uint8_t>(data.size());
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 61), report.begin() + 3);
    return report;
}

Report FeatureChunkWithLength(std::uint8_t control, std::uint8_t length)
{
    Report report = FeatureChunk(control, Sequence(std::min<std::size_t>(length, 61)));
    // Overwritten last, because FeatureChunk has set the true size. A length of 62 thus goes with
    // only 61 bytes of data.
    report[2] = length;
    return report;
}

// 0xC3 and 0xC4 lie outside the range 0x00 to 0x2F that reply chunks use, so the host can tell
// them apart by the control byte alone.
Report FeatureStatus(std::uint8_t status)
{
    return FeatureChunk(0xC3, {status});
}

Report FeatureBusy()
{
    return FeatureChunk(0xC4, {});
}

std::vector<Report> FeatureReply(const Bytes& reply)
{
    std::vector<Report> chunks;
    std::size_t at = 0;
    std::uint8_t sequence = 0;
    // The body runs at least once, so an empty reply still yields one chunk with control 0x00 and
    // length 0; without it the host would wait for an answer that never comes. A 62-byte reply
    // gives 0x20 with 61 bytes and 0x01 with one.
    do {
        const std::size_t length = std::min<std::size_t>(reply.size() - at, 61);
        const bool more = at + length < reply.size();
        chunks.push_back(FeatureChunk(
            static_cast<std::uint8_t>((sequence++ % 16) | (more ? 0x20 : 0)),
            Bytes(reply.begin() + static_cast<long>(at), reply.begin() + static_cast<long>(at + length))));
        at += length;
    } while (at < reply.size());
    return chunks;
}

CtaphidResponder::CtaphidResponder(std::uint32_t channel, Bytes reply)
    : m_channel(channel), m_reply(std::move(reply))
{}

// Collects one message at a time across calls, under the lock from start to end. A packet with
// 0x80 set in byte 4 starts afresh and drops whatever was unfinished; others are appended without
// a check of their channel or number.
std::vector<Report> CtaphidResponder::answer(const Report& packet)
{
    std::lock_guard guard(m_lock);
    if (PacketCommand(packet) & 0x80) {
        m_messageChannel = PacketChannel(packet);
        m_command = PacketCommand(packet);
        m_expected = static_cast<std::size_t>(PacketBcnt(packet));
        m_payload.assign(packet.begin() + 7,
                         packet.begin() + 7 + static_cast<long>(std::min<std::size_t>(m_expected, 57)));
    } else {
        // Takes no more than is still missing, so the padding of the last packet stays out of the
        // payload. The subtraction cannot wrap, as the payload never grows beyond m_expected.
        const std::size_t take = std::min<std::size_t>(m_expected - m_payload.size(), 59);
        m_payload.insert(m_payload.end(), packet.begin() + 5, packet.begin() + 5 + static_cast<long>(take));
    }
    if (m_payload.size() < m_expected || m_command == 0x91) {
        return {};
    }
    // At this point the collected payload is the host's nonce. An INIT on another channel falls
    // through and gets the ordinary reply.
    if (m_command == 0x86 && m_messageChannel == 0xFFFFFFFF) {
        return CtaphidInitReply(m_payload, m_channel);
    }
    return CtaphidMessage(m_messageChannel, m_command, m_reply);
}

void AnswerCtaphid(FakeKey& key, std::uint32_t channel, const Bytes& reply)
{
    // The responder contains a mutex and cannot be copied, so the hook holds it through a shared
    // pointer, which also keeps its state alive between packets.
    auto responder = std::make_shared<CtaphidResponder>(channel, reply);
    key.setOnOutput(
        [responder](FakeKey& k, const Report& packet) { k.queueInputs(responder->answer(packet)); });
}

void AnswerFeature(FakeKey& key, const Bytes& reply)
{
    key.setOnFeature([reply](FakeKey& k, const Report& chunk) {
        // A chunk without 0x20 is the last of its request. For a 62-byte request the chunk 0x20
        // brings no answer and 0x01 brings the whole reply.
        if ((chunk[1] & 0x20) == 0) {
            for (const Report& answer : FeatureReply(reply)) {
                k.queueFeature(answer);
            }
        }
    });
}

// Values count up from `start` and wrap at 256: with start 3, byte 253 is 0 again. Neighbouring
// bytes differ, so lost or shifted data shows up in a comparison.
Bytes Sequence(std::size_t length, std::uint8_t start)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(start + i);
    }
    return bytes;
}

} // namespace fakehid
