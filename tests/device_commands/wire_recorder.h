// A HID backend that passes everything through to another one and records the traffic as
// whole messages: CTAPHID messages reassembled from their packets, feature-report requests
// and replies reassembled from their chunks. Tests read what the commands really sent.
#pragma once

#include "hid/hid_backend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

struct Message
{
    bool ctaphid = false;      // false: feature-report framing
    std::uint32_t channel = 0; // CTAPHID only
    std::uint8_t command = 0;  // CTAPHID only
    Bytes payload;             // CTAPHID payload, or the feature request / reply bytes
};

struct ReportCounts
{
    int outputReports = 0;    // CTAPHID packets the host wrote
    int inputReports = 0;     // CTAPHID packets the host read
    int featureSent = 0;      // feature reports the host sent
    int featureReads = 0;     // feature reads, polls included
    int featureDataReads = 0; // feature reads that carried a reply chunk
};

class Recorder
{
public:
    void hostWrote(bool ctaphid, const std::uint8_t* report);
    void hostRead(bool ctaphid, const std::uint8_t* report);

    std::vector<Message> sent() const;
    std::vector<Message> received() const;
    ReportCounts counts() const;
    void clear();

private:
    struct Assembly
    {
        Message message;
        std::size_t expected = 0;
        bool active = false;
    };
    static void addPacket(Assembly& assembly, const std::uint8_t* packet, std::vector<Message>& done);
    static void addChunk(Assembly& assembly, const std::uint8_t* chunk, std::vector<Message>& done);

    mutable std::mutex m_lock;
    Assembly m_outgoing;
    Assembly m_incoming;
    std::vector<Message> m_sent;
    std::vector<Message> m_received;
    ReportCounts m_counts;
};

class RecordingBackend : public hid::Backend
{
public:
    explicit RecordingBackend(std::shared_ptr<hid::Backend> inner) : m_inner(std::move(inner)) {}

    Recorder& recorder() { return m_recorder; }

    std::vector<hid::InterfaceInfo> list() override { return m_inner->list(); }
    bool exists(const std::string& path) override { return m_inner->exists(path); }
    int open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out) override;

private:
    std::shared_ptr<hid::Backend> m_inner;
    Recorder m_recorder;
};

// Commands of this shape in what was sent: a CTAPHID message's command, or an APDU's
// first four bytes (found in feature requests and in CTAPHID vendor-command payloads).
std::vector<Message> Apdus(const std::vector<Message>& messages, std::uint8_t cla, std::uint8_t ins,
                           std::uint8_t p1, std::uint8_t p2);
std::vector<Message> Commands(const std::vector<Message>& messages, std::uint8_t command);

} // namespace wire
