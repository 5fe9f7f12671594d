// Reassembling recorded reports into messages.
#include "wire_recorder.h"

#include "hid/big_endian.h"

#include <algorithm>

namespace wire {

namespace {

// A 64-byte CTAPHID packet starts with a 4-byte channel. A first packet adds a command byte and
// two length bytes, leaving 57 for payload; a continuation adds only a sequence byte, leaving 59.
constexpr std::size_t kInitPayload = 57;
constexpr std::size_t kContPayload = 59;
constexpr std::uint8_t kFeatureMarker = 0x21;
constexpr std::uint8_t kMoreChunks = 0x20;
constexpr std::uint8_t kStatusReport = 0xC3;
constexpr std::uint8_t kBusy = 0xC4;

// Holds the recorder by reference, so the RecordingBackend that owns it must outlive each
// connection it opened. Writes are recorded before they are forwarded, so a write that then fails
// still appears in the record; reads are recorded only once they have succeeded.
class RecordingConnection : public hid::Connection
{
public:
    RecordingConnection(std::unique_ptr<hid::Connection> inner, Recorder& recorder)
        : m_inner(std::move(inner)), m_recorder(recorder)
    {}

    int writeOutput(const std::uint8_t* report) override
    {
        m_recorder.hostWrote(true, report);
        return m_inner->writeOutput(report);
    }
    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        const int result = m_inner->readInput(report, timeoutMs);
        // Only a full report counts: after a timeout or an error the buffer holds no packet to
        // record.
        if (result == static_cast<int>(hid::kReportSize)) {
            m_recorder.hostRead(true, report);
        }
        return result;
    }
    int sendFeature(const std::uint8_t* report) override
    {
        m_recorder.hostWrote(false, report);
        return m_inner->sendFeature(report);
    }
    int getFeature(std::uint8_t* report) override
    {
        const int result = m_inner->getFeature(report);
        if (result == 0) {
            m_recorder.hostRead(false, report);
        }
        return result;
    }

private:
    std::unique_ptr<hid::Connection> m_inner;
    Recorder& m_recorder;
};

std::uint32_t channelOf(const std::uint8_t* packet)
{
    return hid::readBe32(packet);
}

} // namespace

void Recorder::addPacket(Assembly& assembly, const std::uint8_t* packet, std::vector<Message>& done)
{
    // The top bit of byte 4 marks a first packet. It replaces a message still being assembled, so
    // a transfer broken off midway leaves nothing in the record.
    if ((packet[4] & 0x80) != 0) {
        assembly.message = Message{true, channelOf(packet), packet[4], {}};
        // The length is big-endian. With 100 bytes announced, the first packet gives 57 and the
        // next one the remaining 43 of its 59; the rest is padding and is left out.
        assembly.expected = (std::size_t{packet[5]} << 8) | packet[6];
        assembly.active = true;
        const std::size_t take = std::min(assembly.expected, kInitPayload);
        assembly.message.payload.assign(packet + 7, packet + 7 + take);
    } else if (assembly.active && channelOf(packet) == assembly.message.channel) {
        const std::size_t take = std::min(assembly.expected - assembly.message.payload.size(), kContPayload);
        assembly.message.payload.insert(assembly.message.payload.end(), packet + 5, packet + 5 + take);
    }
    // Checked after a first packet too, so a message that fits in one packet, even an empty one,
    // is complete at once.
    if (assembly.active && assembly.message.payload.size() == assembly.expected) {
        done.push_back(assembly.message);
        assembly.active = false;
    }
}

void Recorder::addChunk(Assembly& assembly, const std::uint8_t* chunk, std::vector<Message>& done)
{
    const std::uint8_t control = chunk[1];
    if (chunk[0] != kFeatureMarker || control == kStatusReport || control == kBusy) {
        return;
    }
    // Chunks carry no total length: the first one after a finished message opens a new one, and a
    // chunk without the kMoreChunks bit closes it.
    if (!assembly.active) {
        assembly.message = Message{};
        assembly.active = true;
    }
    // With the three header bytes, the cap keeps the copy within 64 bytes whatever length the
    // chunk claims.
    const std::size_t length = std::min<std::size_t>(chunk[2], 61);
    assembly.message.payload.insert(assembly.message.payload.end(), chunk + 3, chunk + 3 + length);
    if ((control & kMoreChunks) == 0) {
        done.push_back(assembly.message);
        assembly.active = false;
    }
}

void Recorder::hostWrote(bool ctaphid, const std::uint8_t* report)
{
    const std::lock_guard lock(m_lock);
    if (ctaphid) {
        ++m_counts.outputReports;
        addPacket(m_outgoing, report, m_sent);
    } else {
        ++m_counts.featureSent;
        addChunk(m_outgoing, report, m_sent);
    }
}

void Recorder::hostRead(bool ctaphid, const std::uint8_t* report)
{
    const std::lock_guard lock(m_lock);
    if (ctaphid) {
        ++m_counts.inputReports;
        addPacket(m_incoming, report, m_received);
        return;
    }
    ++m_counts.featureReads;
    // Polls answered with a status or busy report raise featureReads but not featureDataReads.
    if (report[0] == kFeatureMarker && report[1] != kStatusReport && report[1] != kBusy) {
        ++m_counts.featureDataReads;
    }
    addChunk(m_incoming, report, m_received);
}

std::vector<Message> Recorder::sent() const
{
    const std::lock_guard lock(m_lock);
    return m_sent;
}

std::vector<Message> Recorder::received() const
{
    const std::lock_guard lock(m_lock);
    return m_received;
}

ReportCounts Recorder::counts() const
{
    const std::lock_guard lock(m_lock);
    return m_counts;
}

void Recorder::clear()
{
    const std::lock_guard lock(m_lock);
    // Half-built messages go too: continuation packets of a CTAPHID message begun before the clear
    // are ignored until the next first packet.
    m_outgoing = {};
    m_incoming = {};
    m_sent.clear();
    m_received.clear();
    m_counts = {};
}

int RecordingBackend::open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out)
{
    std::unique_ptr<hid::Connection> inner;
    const int result = m_inner->open(path, readWrite, inner);
    // On failure the caller's pointer is left untouched and the result is passed on.
    if (result == 0) {
        out = std::make_unique<RecordingConnection>(std::move(inner), m_recorder);
    }
    return result;
}

std::vector<Message> Apdus(const std::vector<Message>& messages, std::uint8_t cla, std::uint8_t ins,
                           std::uint8_t p1, std::uint8_t p2)
{
    std::vector<Message> found;
    for (const Message& message : messages) {
        const Bytes& p = message.payload;
        // A feature message is the bare APDU; a CTAPHID message is searched only under these two
        // command bytes.
        const bool apduCarrier = !message.ctaphid || message.command == 0xC1 || message.command == 0x89;
        if (apduCarrier && p.size() >= 4 && p[0] == cla && p[1] == ins && p[2] == p1 && p[3] == p2) {
            found.push_back(message);
        }
    }
    return found;
}

// Commands are stored as they stand in the packet, top bit included, so CTAPHID's CBOR command
// 0x10 has to be asked for as 0x90.
std::vector<Message> Commands(const std::vector<Message>& messages, std::uint8_t command)
{
    std::vector<Message> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                 [command](const Message& m) { return m.ctaphid && m.command == command; });
    return found;
}

} // namespace wire
