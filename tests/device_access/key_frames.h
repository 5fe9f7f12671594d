// The key's side of both framings, for scripting fake keys: packets and chunks as a key
// sends them, and readers for what the host wrote.
#pragma once

#include "fake_hid.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace fakehid {

using Bytes = std::vector<std::uint8_t>;

// CTAPHID initialisation packet: channel, command, BCNT, then the given payload bytes.
Report CtaphidInitPacket(std::uint32_t channel, std::uint8_t command, std::uint16_t bcnt,
                         const Bytes& payload = {});
// CTAPHID continuation packet: channel, sequence number, payload bytes.
Report CtaphidContPacket(std::uint32_t channel, std::uint8_t sequence, const Bytes& payload);
// A whole CTAPHID message as the packets a key sends.
std::vector<Report> CtaphidMessage(std::uint32_t channel, std::uint8_t command, const Bytes& payload);
// The INIT reply: nonce echoed, new channel, then protocol and version bytes.
std::vector<Report> CtaphidInitReply(const Bytes& nonce, std::uint32_t newChannel);

std::uint32_t PacketChannel(const Report& packet);
std::uint8_t PacketCommand(const Report& packet);
int PacketBcnt(const Report& packet);
// Reassembles the payloads of a CTAPHID message the host wrote, from its first packet on.
Bytes HostMessagePayload(const std::vector<Report>& packets, std::size_t first = 0);

// A feature report: marker 0x21, control, length, data.
Report FeatureChunk(std::uint8_t control, const Bytes& data, std::uint8_t marker = 0x21);
Report FeatureChunkWithLength(std::uint8_t control, std::uint8_t length);
Report FeatureStatus(std::uint8_t status);
Report FeatureBusy();
// A reply as the chunks a key sends: 61 bytes each, sequence numbers from 0, 0x20 on all
// but the last.
std::vector<Report> FeatureReply(const Bytes& reply);

Bytes Sequence(std::size_t length, std::uint8_t start = 0);

// A key's answers to CTAPHID messages: INIT with the given channel, every other complete
// message (but CANCEL) with `reply` under the message's own channel and command.
class CtaphidResponder
{
public:
    CtaphidResponder(std::uint32_t channel, Bytes reply);
    // The packets to send back after the host wrote `packet` (none until a message is complete).
    std::vector<Report> answer(const Report& packet);

private:
    const std::uint32_t m_channel;
    const Bytes m_reply;
    std::mutex m_lock; // writes may come from several threads
    std::uint32_t m_messageChannel = 0;
    std::uint8_t m_command = 0;
    std::size_t m_expected = 0;
    Bytes m_payload;
};

// Makes a fake key answer by itself with a CtaphidResponder.
void AnswerCtaphid(FakeKey& key, std::uint32_t channel, const Bytes& reply);
// Makes a key answer every complete feature-report request with `reply`.
void AnswerFeature(FakeKey& key, const Bytes& reply);

} // namespace fakehid
