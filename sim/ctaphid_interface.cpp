// CTAPHID framing on the key's side.
#include "sim/ctaphid_interface.h"

#include <algorithm>

namespace sim {

using namespace ctaphid;

namespace {

// Turns fixed-size HID reports into whole requests and splits the replies up again. receive
// collects a request per channel in m_assemblies; once complete, dispatch echoes a PING itself or
// passes the work to m_runner, whose callbacks send keepalives and the reply. m_mutex guards the
// channel bookkeeping and is released before anything is sent or dispatched, while m_emitMutex
// keeps the reports of one message together. m_generation marks which running work may still
// answer: raising it silences the callbacks created earlier.
constexpr std::size_t kNonceSize = 8;
constexpr std::uint8_t kProtocolVersion = 2;
constexpr std::uint8_t kCapabilityCbor = 0x04;
constexpr std::uint8_t kCapabilityNoMsg = 0x08;
// Hosts open a fresh channel for many requests; the oldest are recycled.
constexpr std::size_t kMaxChannels = 256;

// Channel numbers travel with the high byte first: 0x01020304 becomes 01 02 03 04.
void putChannel(Report& report, std::uint32_t channel)
{
    report[0] = static_cast<std::uint8_t>(channel >> 24);
    report[1] = static_cast<std::uint8_t>(channel >> 16);
    report[2] = static_cast<std::uint8_t>(channel >> 8);
    report[3] = static_cast<std::uint8_t>(channel);
}

} // namespace

CtaphidInterface::CtaphidInterface(KeyModel& model, OperationRunner& runner, ReportSink emit)
    : m_model(model), m_runner(runner), m_emit(std::move(emit))
{}

// Forgets all channels and half-received requests. Work already running is not stopped here, but
// the new generation makes its callbacks drop their output. m_nextChannel is kept, so numbering
// goes on from where it was.
void CtaphidInterface::reset()
{
    std::lock_guard lock(m_mutex);
    m_channels.clear();
    m_assemblies.clear();
    m_busyChannel = 0;
    ++m_generation;
}

void CtaphidInterface::receive(const Report& report)
{
    std::unique_lock lock(m_mutex);
    const std::uint32_t channel = readU32(report.data());
    // The top bit of byte 4 tells an initial packet, where the byte is a command, from a
    // continuation, where it is a sequence number.
    if (report[4] & 0x80) {
        receiveInit(channel, report, lock);
        return;
    }
    const auto found = m_assemblies.find(channel);
    if (found == m_assemblies.end()) {
        return; // a stray continuation, e.g. of a request refused as busy
    }
    Assembly& assembly = found->second;
    // Sequence numbers start at 0 and must rise by one. A gap or a repeat discards the whole
    // request, so its later packets count as strays.
    if (report[4] != assembly.nextSequence) {
        m_assemblies.erase(found);
        lock.unlock();
        sendError(channel, kErrInvalidSequence);
        return;
    }
    ++assembly.nextSequence;
    // Only unfinished requests are stored, so the difference is above zero. Padding after the last
    // payload byte is cut off here.
    const std::size_t take = std::min(kContinuationPayload, assembly.expected - assembly.payload.size());
    assembly.payload.insert(assembly.payload.end(), report.begin() + 5,
                            report.begin() + 5 + static_cast<std::ptrdiff_t>(take));
    if (assembly.payload.size() < assembly.expected) {
        return;
    }
    // The command and payload must be taken out first, as erasing the entry ends the life of
    // assembly.
    const std::uint8_t command = assembly.command;
    Bytes payload = std::move(assembly.payload);
    m_assemblies.erase(found);
    lock.unlock();
    dispatch(channel, command, std::move(payload));
}

void CtaphidInterface::receiveInit(std::uint32_t channel, const Report& report,
                                   std::unique_lock<std::mutex>& lock)
{
    const std::uint8_t command = report[4];
    const std::size_t length = readU16(report.data() + 5);
    // INIT comes before the channel check because a host without a channel sends it on the
    // broadcast channel.
    if (command == kCmdInit) {
        answerInit(channel, report, lock);
        return;
    }
    if (channel == 0 || channel == kBroadcastChannel || m_channels.count(channel) == 0) {
        lock.unlock();
        sendError(channel, kErrInvalidChannel);
        return;
    }
    if (command == kCmdCancel) {
        // Only the channel whose request is running can cancel it; from another open channel this
        // does nothing.
        const bool running = m_busyChannel == channel;
        lock.unlock();
        if (running) {
            m_runner.cancelCurrent();
        }
        return; // CANCEL itself gets no reply
    }
    // A new request replaces an unfinished one on the same channel, even if it is itself refused
    // below.
    m_assemblies.erase(channel);
    if (length > kMaxMessage) {
        lock.unlock();
        sendError(channel, kErrInvalidLength);
        return;
    }
    // Refusing at the first packet means nothing is stored, so the rest of that request falls away
    // as stray continuations. This also holds for a PING.
    if (m_runner.busy()) {
        lock.unlock();
        sendError(channel, kErrChannelBusy);
        return;
    }
    // With 64-byte reports, a 100-byte request brings 57 bytes here and the other 43 in one
    // continuation. A request that fits in this packet is dispatched without being stored.
    Assembly assembly{command, length, 0, {}};
    const std::size_t take = std::min(kInitPayload, length);
    assembly.payload.assign(report.begin() + 7, report.begin() + 7 + static_cast<std::ptrdiff_t>(take));
    if (assembly.payload.size() < length) {
        m_assemblies[channel] = std::move(assembly);
        return;
    }
    lock.unlock();
    dispatch(channel, command, std::move(assembly.payload));
}

// On the broadcast channel this opens a new channel; on an open one it resets that channel and
// keeps its number. The reply goes to the channel the request came from and repeats the host's
// nonce, so that the host can recognise its own answer.
void CtaphidInterface::answerInit(std::uint32_t channel, const Report& report,
                                  std::unique_lock<std::mutex>& lock)
{
    if (readU16(report.data() + 5) != kNonceSize) {
        lock.unlock();
        sendError(channel, kErrInvalidLength);
        return;
    }
    std::uint32_t assigned = channel;
    bool cancelRunning = false;
    if (channel == kBroadcastChannel) {
        // Skips 0, which m_busyChannel uses for "none", the broadcast number and numbers still in
        // use.
        do {
            assigned = m_nextChannel++;
        } while (assigned == 0 || assigned == kBroadcastChannel || m_channels.count(assigned) != 0);
        // Room is made before the insert, so the set does not grow past kMaxChannels.
        if (m_channels.size() >= kMaxChannels) {
            m_channels.erase(m_channels.begin());
        }
        m_channels.insert(assigned);
    } else if (m_channels.count(channel) != 0) {
        // INIT on an open channel abandons whatever that channel was doing.
        m_assemblies.erase(channel);
        if (m_busyChannel == channel) {
            m_busyChannel = 0;
            // Raised before the cancel below, so whatever the abandoned request still produces is
            // dropped and cannot follow the INIT reply.
            ++m_generation;
            cancelRunning = true;
        }
    } else {
        lock.unlock();
        sendError(channel, kErrInvalidChannel);
        return;
    }
    lock.unlock();
    const FirmwareVersion firmware = m_model.config().firmware; // not under this interface's lock
    Bytes payload(report.begin() + 7, report.begin() + 7 + kNonceSize);
    appendU32(payload, assigned);
    payload.push_back(kProtocolVersion);
    payload.push_back(firmware.major);
    payload.push_back(firmware.minor);
    payload.push_back(firmware.patch);
    payload.push_back(kCapabilityCbor | kCapabilityNoMsg);
    if (cancelRunning) {
        m_runner.cancelCurrent();
    }
    send(channel, kCmdInit, payload);
}

// Runs on a complete request with m_mutex released, since it takes that lock itself.
void CtaphidInterface::dispatch(std::uint32_t channel, std::uint8_t command, Bytes payload)
{
    if (command == kCmdPing) {
        send(channel, kCmdPing, payload);
        return;
    }
    if (command != kCmdCbor && command != kCmdVendor && command != kCmdSecondVendor) {
        sendError(channel, kErrInvalidCommand);
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
        // Set before the runner starts, so that a CANCEL or INIT arriving right away already finds
        // the request.
        m_busyChannel = channel;
    }
    // The lambda is mutable because it wipes its own copy of the payload after use.
    auto job = [this, command, payload = std::move(payload)](Operation& operation) mutable {
        Bytes reply;
        if (command == kCmdCbor) {
            reply = m_model.handleCtap2(payload, operation);
        } else {
            reply = m_model.handleApdu(
                payload, command == kCmdVendor ? ApduRoute::VendorCommand : ApduRoute::SecondVendorCommand,
                operation);
        }
        wipe(payload);
        return reply;
    };
    auto deliver = [this, channel, command, generation](Bytes reply) {
        {
            std::lock_guard lock(m_mutex);
            // The channel was reset in the meantime. The reply is wiped unsent, and m_busyChannel
            // is left alone because it may belong to a newer request by now.
            if (generation != m_generation) {
                wipe(reply);
                return;
            }
            // Cleared before the reply goes out, so a late CANCEL for this finished request is not
            // passed to the runner.
            if (m_busyChannel == channel) {
                m_busyChannel = 0;
            }
        }
        send(channel, command, reply);
        wipe(reply);
    };
    auto keepalive = [this, channel, generation](std::uint8_t status) {
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_generation) {
                return;
            }
        }
        send(channel, kCmdKeepalive, Bytes{status});
    };
    // The busy check in receiveInit is only an early answer; other work can start after it, so the
    // runner decides here.
    if (!m_runner.tryStart(std::move(job), std::move(deliver), std::move(keepalive))) {
        {
            std::lock_guard lock(m_mutex);
            if (m_busyChannel == channel) {
                m_busyChannel = 0;
            }
        }
        sendError(channel, kErrChannelBusy);
    }
}

// Sends one initial packet, even for an empty payload, then as many continuations as the rest
// needs.
void CtaphidInterface::send(std::uint32_t channel, std::uint8_t command, const Bytes& payload)
{
    // Held for the whole message, so a keepalive cannot land between the packets of a reply.
    std::lock_guard lock(m_emitMutex);
    Report packet{};
    putChannel(packet, channel);
    packet[4] = command;
    // The total length, high byte first: 300 bytes give 01 2C. The receiver uses it to tell
    // payload from padding.
    packet[5] = static_cast<std::uint8_t>(payload.size() >> 8);
    packet[6] = static_cast<std::uint8_t>(payload.size());
    std::size_t offset = std::min(kInitPayload, payload.size());
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(offset), packet.begin() + 7);
    m_emit(packet);
    for (std::uint8_t sequence = 0; offset < payload.size(); ++sequence) {
        // Each report starts out zeroed, so the unused tail of the last one carries no bytes from
        // an earlier packet.
        Report continuation{};
        putChannel(continuation, channel);
        continuation[4] = sequence;
        const std::size_t take = std::min(kContinuationPayload, payload.size() - offset);
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                  payload.begin() + static_cast<std::ptrdiff_t>(offset + take), continuation.begin() + 5);
        m_emit(continuation);
        offset += take;
    }
}

void CtaphidInterface::sendError(std::uint32_t channel, std::uint8_t code)
{
    send(channel, kCmdError, Bytes{code});
}

} // namespace sim
