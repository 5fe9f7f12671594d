// The key's side of the maker's feature-report framing: requests arrive as chunks
// (marker 0x21, sequence numbers, the 0x20 "more" flag), replies leave in chunks of at
// most 61 bytes, 0xC3 status reports while a request runs, 0xC4 when the key is busy.
#pragma once

#include "sim/key_model.h"
#include "sim/operation_runner.h"
#include "sim/report.h"

#include <deque>
#include <mutex>

namespace sim {

namespace feature {
inline constexpr std::uint8_t kMarker = 0x21;
inline constexpr std::uint8_t kMoreFlag = 0x20;
inline constexpr std::uint8_t kStatusReport = 0xC3;
inline constexpr std::uint8_t kBusyReport = 0xC4;
inline constexpr std::size_t kChunkData = 61;
inline constexpr std::size_t kMaxRequest = 4096;
} // namespace feature

class FeatureInterface
{
public:
    FeatureInterface(KeyModel& model, OperationRunner& runner);

    // One feature report written by the host.
    void setFeature(const Report& report);
    // The key's current feature report, as the host reads it.
    Report getFeature();
    // The next `count` complete requests are dropped and answered with a busy report.
    void setBusyReplies(int count);
    // Power cycle: half-received requests and undelivered replies are dropped.
    void reset();

private:
    void queueReply(const Bytes& reply);
    void queueControl(std::uint8_t control);

    KeyModel& m_model;
    OperationRunner& m_runner;
    std::mutex m_mutex;
    Bytes m_request;
    bool m_assembling = false;
    std::uint8_t m_nextSequence = 0;
    std::deque<Report> m_replies;
    int m_busyReplies = 0;
    std::uint64_t m_generation = 0;
};

} // namespace sim
