// The maker's feature-report framing: the request written in chunks, the reply polled for.
#include "crypto/wiped_buffers.h"
#include "device/device_context.h"
#include "device/exchange_deadline.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kRetryPauseMs = 10;
constexpr int kStatusPauseMs = 100;
constexpr int kBusyPauseMs = 1000;
constexpr int kMaxPollFailures = 5;
// The reply to a marker-only request carries at most this many bytes per chunk.
constexpr int kMarkerOnlyChunkSize = 40;

using Report = WipedArray<hid::kReportSize>;

int sendChunks(DeviceRecord& record, const std::uint8_t* request, int requestLength)
{
    Report report;
    if (request == nullptr) {
        report[0] = kFeatureMarker;
        return SendFeatureReport(record, report.data());
    }
    for (int offset = 0, sequence = 0; offset < requestLength; ++sequence) {
        const int remaining = requestLength - offset;
        const int length = std::min(remaining, kFeatureChunkSize);
        report.clear();
        report[0] = kFeatureMarker;
        report[1] = static_cast<std::uint8_t>((sequence % 16) |
                                              (remaining > kFeatureChunkSize ? kFeatureMoreChunks : 0));
        report[2] = static_cast<std::uint8_t>(length);
        std::memcpy(report.data() + 3, request + offset, static_cast<std::size_t>(length));
        if (const int sent = SendFeatureReport(record, report.data()); sent != 0) {
            return sent;
        }
        offset += length;
    }
    return 0;
}

bool isRetriedFailure(int result)
{
    return result == kResultSemaphoreTimeout || result == kResultGeneralFailure;
}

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
    static constexpr int kResend = 0x7FFFFFFF; // not a result code: the key asked for the request again
    // How long the reply of an abandoned exchange is waited for: longer than a slow link holds
    // a report back, so that it is not taken for the next request's reply.
    static constexpr int kLeftoverWaitMs = 4000;

    // Reads away the rest of the reply an abandoned exchange left: up to its last chunk, a
    // failed read, or the time limit. A key still working on that request (a status report)
    // is left alone: it answers the next request busy, or takes it as the cancel it is.
    void dropLeftovers()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeftoverWaitMs);
        Report report;
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_record.closed.load() || GetFeatureReport(m_record, report.data()) != 0) {
                break;
            }
            const std::uint8_t control = report[1];
            if (report[0] != kFeatureMarker) {
                DeviceSleep(kRetryPauseMs);
                continue;
            }
            if (control == kFeatureStatusReport || control == kFeatureBusy ||
                (control & 0xF0) != kFeatureMoreChunks) {
                break; // still working, or the reply's last chunk
            }
        }
        m_record.replyAbandoned = false;
    }

    int exchange(const std::uint8_t* request, int requestLength)
    {
        const int chunkLimit = request == nullptr ? kMarkerOnlyChunkSize : kFeatureChunkSize;
        int failures = 0;
        for (;;) {
            if (const int sent = sendChunks(m_record, request, requestLength); sent != 0) {
                return sent;
            }
            // Until its last chunk is read, the key owes this request a reply.
            m_record.replyAbandoned = true;
            const int polled = poll(chunkLimit, failures);
            if (polled != kResend) {
                return polled;
            }
            // A key that stays busy makes no progress: it too runs out of time.
            DeviceSleep(kBusyPauseMs);
            m_deadline.paused(kBusyPauseMs);
            if (m_deadline.expired()) {
                return kResultSemaphoreTimeout;
            }
        }
    }

    int poll(int chunkLimit, int& failures)
    {
        int length = 0;
        int chunks = 0;
        int previousSequence = 0;
        Report report;
        for (;;) {
            if (m_record.closed.load()) {
                return kResultInvalidArgument;
            }
            const int read = GetFeatureReport(m_record, report.data());
            if (isRetriedFailure(read)) {
                if (++failures == kMaxPollFailures) {
                    return kResultSemaphoreTimeout;
                }
            } else if (read != 0) {
                return read;
            }
            // A key waiting for a finger keeps answering with status reports, so a cancel is
            // looked for at every poll, not only after a failed one.
            if (m_running.takeCancel()) {
                return kResultCancelled;
            }
            if (read != 0) {
                DeviceSleep(kRetryPauseMs);
                m_deadline.paused(kRetryPauseMs);
                continue;
            }
            if (report[0] != kFeatureMarker) {
                // Nothing to say yet: polled again at once a few times, then paced, never for ever.
                if (!m_deadline.idleTry()) {
                    return kResultSemaphoreTimeout;
                }
                continue;
            }
            const std::uint8_t control = report[1];
            const int chunkLength = report[2];
            if (control == kFeatureBusy && chunkLength == 0) {
                m_record.replyAbandoned = false; // the key dropped the request
                return kResend;
            }
            if (control == kFeatureStatusReport) {
                // The key waits for its user: progress, up to the overall limit.
                SetLastDeviceStatus(m_record, report[3]);
                m_deadline.progress();
                DeviceSleep(kStatusPauseMs);
                m_deadline.paused(kStatusPauseMs);
                if (m_deadline.expired()) {
                    return kResultSemaphoreTimeout;
                }
                continue;
            }
            const int sequence = control & 0x0F;
            const int flags = control & 0xF0;
            // A reply starts at sequence 0: a later chunk first is what is left of an earlier
            // reply the link cut short, and is passed over.
            const bool dataChunk = (flags == 0 || flags == kFeatureMoreChunks) && chunkLength <= chunkLimit;
            if (chunks == 0 && sequence != 0 && dataChunk) {
                if (!m_deadline.idleTry()) {
                    return kResultSemaphoreTimeout;
                }
                continue;
            }
            if (chunkLength > chunkLimit || (chunks > 0 && sequence != (previousSequence + 1) % 16) ||
                (flags != 0 && flags != kFeatureMoreChunks)) {
                return kResultFramingError;
            }
            if (length + chunkLength > m_capacity) {
                return kResultProtocolError;
            }
            std::memcpy(m_reply + length, report.data() + 3, static_cast<std::size_t>(chunkLength));
            length += chunkLength;
            previousSequence = sequence;
            ++chunks;
            m_deadline.progress();
            if (flags == 0) {
                m_record.replyAbandoned = false;
                *m_replyLength = length;
                return kResultOk;
            }
        }
    }

    DeviceRecord& m_record;
    std::uint8_t* m_reply;
    int* m_replyLength;
    const int m_capacity;
    RunningExchange m_running;
    ExchangeDeadline m_deadline;
};

} // namespace

int FeatureExchange(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                    int* replyLength)
{
    HeldRecord held = HoldRecord(handle);
    if (!held.record) {
        return kResultInvalidArgument;
    }
    if (requestLength < 0 || reply == nullptr || replyLength == nullptr || *replyLength < 0) {
        return kResultInvalidArgument;
    }
    Exchange exchange(*held.record, reply, replyLength);
    return exchange.run(request, requestLength);
}
