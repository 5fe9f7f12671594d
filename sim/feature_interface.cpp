// Feature-report framing on the key's side.
#include "sim/feature_interface.h"

#include <algorithm>

namespace sim {

using namespace feature;

FeatureInterface::FeatureInterface(KeyModel& model, OperationRunner& runner)
    : m_model(model), m_runner(runner)
{}

void FeatureInterface::setBusyReplies(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces the remaining count and does not add to it. A negative number counts as 0.
    m_busyReplies = std::max(0, count);
}

void FeatureInterface::reset()
{
    std::lock_guard lock(m_mutex);
    wipe(m_request);
    m_assembling = false;
    m_nextSequence = 0;
    m_replies.clear();
    // A job started before the reset still holds the old number, so its deliver callback finds a
    // mismatch and drops the reply.
    ++m_generation;
}

// Queues a report that has only a marker and a control byte; the rest stays zero. The caller must
// hold m_mutex, as for queueReply.
void FeatureInterface::queueControl(std::uint8_t control)
{
    Report report{};
    report[0] = kMarker;
    report[1] = control;
    m_replies.push_back(report);
}

// Splits a reply into numbered chunks, with the more flag on all but the last. A 130-byte reply
// leaves as 61, 61 and 8 bytes with control bytes 0x20, 0x21 and 0x02.
void FeatureInterface::queueReply(const Bytes& reply)
{
    std::size_t offset = 0;
    std::size_t index = 0;
    // The body runs at least once, so an empty reply still gives one chunk of length 0.
    do {
        const std::size_t take = std::min(kChunkData, reply.size() - offset);
        const bool more = offset + take < reply.size();
        Report report{};
        report[0] = kMarker;
        report[1] = static_cast<std::uint8_t>((index % 16) | (more ? kMoreFlag : 0));
        report[2] = static_cast<std::uint8_t>(take);
        std::copy(reply.begin() + static_cast<std::ptrdiff_t>(offset),
                  reply.begin() + static_cast<std::ptrdiff_t>(offset + take), report.begin() + 3);
        m_replies.push_back(report);
        offset += take;
        ++index;
    } while (offset < reply.size());
}

// Collects chunks until one comes without the more flag, then runs the whole request. m_mutex
// guards the assembly and the reply queue, and is released before the job starts because the
// deliver callback takes it too.
void FeatureInterface::setFeature(const Report& report)
{
    std::unique_lock lock(m_mutex);
    const std::uint8_t control = report[1];
    const std::size_t length = report[2];
    if (report[0] != kMarker || (control & ~(kMoreFlag | 0x0F)) != 0) {
        return; // not a request chunk
    }
    const std::uint8_t sequence = control & 0x0F;
    // Sequence numbers wrap at 16, so a long request reaches 0 again. This test comes before the
    // one for a new request, or the 17th chunk would discard the first 16.
    const bool continues = m_assembling && sequence == m_nextSequence; // also after wrapping to 0
    // A 0 that was not expected starts over, which lets a host abandon a half-sent request.
    if (!continues && sequence == 0) {
        wipe(m_request);
        m_assembling = true;
    } else if (!continues) {
        wipe(m_request);
        m_assembling = false;
        queueReply(statusWord(sw::kWrongLength));
        return;
    }
    // Checked before anything is copied: the length byte can claim up to 255, more than the report
    // holds, and the total is limited to kMaxRequest.
    if (length > kChunkData || m_request.size() + length > kMaxRequest) {
        wipe(m_request);
        m_assembling = false;
        queueReply(statusWord(sw::kWrongLength));
        return;
    }
    m_request.insert(m_request.end(), report.begin() + 3,
                     report.begin() + 3 + static_cast<std::ptrdiff_t>(length));
    m_nextSequence = static_cast<std::uint8_t>((sequence + 1) % 16);
    if (control & kMoreFlag) {
        return;
    }
    m_assembling = false;
    Bytes request = std::move(m_request);
    m_request.clear();

    if (m_busyReplies > 0) {
        --m_busyReplies;
        wipe(request);
        queueControl(kBusyReport);
        return;
    }
    if (m_runner.busy()) {
        // A cancel reaches the running request; the two exchanges then end alike, so
        // that it does not matter which of them reads which reply. Both replies are queued
        // before the cancel's own is, so a host that drains the leftover finds it there.
        if (const std::optional<Bytes> cancelled = KeyModel::cancellingApduReply(request)) {
            // The running request's deliver callback needs this mutex, so waiting for its end with
            // the lock held could block forever.
            lock.unlock();
            m_runner.cancelAndJoin();
            lock.lock();
            queueReply(*cancelled);
        } else {
            queueControl(kBusyReport);
        }
        return;
    }
    // Taken under the lock, so that a reset from this point on makes the reply stale.
    const std::uint64_t generation = m_generation;
    lock.unlock();

    auto job = [this, request = std::move(request)](Operation& operation) mutable {
        Bytes reply = m_model.handleApdu(request, ApduRoute::FeatureReport, operation);
        wipe(request);
        return reply;
    };
    auto deliver = [this, generation](Bytes reply) {
        std::lock_guard deliverLock(m_mutex);
        if (generation == m_generation) {
            queueReply(reply);
        }
        wipe(reply);
    };
    // Another request may have started since the busy check, as the lock is free by now. This
    // request then ends with the busy report.
    if (!m_runner.tryStart(std::move(job), std::move(deliver))) {
        std::lock_guard busyLock(m_mutex);
        queueControl(kBusyReport);
    }
}

Report FeatureInterface::getFeature()
{
    std::lock_guard lock(m_mutex);
    // Queued replies go out before any status report, one chunk per read, so the chunks of a
    // message stay in order.
    if (!m_replies.empty()) {
        Report report = m_replies.front();
        m_replies.pop_front();
        return report;
    }
    if (m_runner.busy()) {
        Report status{};
        status[0] = kMarker;
        status[1] = kStatusReport;
        status[2] = 1;
        status[3] = m_runner.currentStatus();
        return status;
    }
    return Report{}; // nothing to say: no marker, the host polls again
}

} // namespace sim
