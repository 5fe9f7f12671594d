// The key's side of CTAPHID: channel allocation, request reassembly, replies split into
// packets, keepalives while a request waits for the user, CANCEL, and error replies.
#pragma once

#include "sim/key_config.h"
#include "sim/key_model.h"
#include "sim/operation_runner.h"
#include "sim/report.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace sim {

namespace ctaphid {
inline constexpr std::uint32_t kBroadcastChannel = 0xFFFFFFFF;
inline constexpr std::uint8_t kCmdPing = 0x81;
inline constexpr std::uint8_t kCmdInit = 0x86;
inline constexpr std::uint8_t kCmdSecondVendor = 0x89;
inline constexpr std::uint8_t kCmdCbor = 0x90;
inline constexpr std::uint8_t kCmdCancel = 0x91;
inline constexpr std::uint8_t kCmdKeepalive = 0xBB;
inline constexpr std::uint8_t kCmdError = 0xBF;
inline constexpr std::uint8_t kCmdVendor = 0xC1;

inline constexpr std::uint8_t kErrInvalidCommand = 0x01;
inline constexpr std::uint8_t kErrInvalidLength = 0x03;
inline constexpr std::uint8_t kErrInvalidSequence = 0x04;
inline constexpr std::uint8_t kErrChannelBusy = 0x06;
inline constexpr std::uint8_t kErrInvalidChannel = 0x0B;

inline constexpr std::size_t kInitPayload = 57;
inline constexpr std::size_t kContinuationPayload = 59;
inline constexpr std::size_t kMaxMessage = kInitPayload + 128 * kContinuationPayload;
} // namespace ctaphid

class CtaphidInterface
{
public:
    // emit sends one input report to the host.
    CtaphidInterface(KeyModel& model, OperationRunner& runner, ReportSink emit);

    // One output report from the host.
    void receive(const Report& report);
    // Power cycle: channels and half-received requests are forgotten, late replies dropped.
    void reset();

private:
    struct Assembly
    {
        std::uint8_t command = 0;
        std::size_t expected = 0;
        std::uint8_t nextSequence = 0;
        Bytes payload;
    };

    void receiveInit(std::uint32_t channel, const Report& report, std::unique_lock<std::mutex>& lock);
    void answerInit(std::uint32_t channel, const Report& report, std::unique_lock<std::mutex>& lock);
    void dispatch(std::uint32_t channel, std::uint8_t command, Bytes payload);
    void send(std::uint32_t channel, std::uint8_t command, const Bytes& payload);
    void sendError(std::uint32_t channel, std::uint8_t code);

    KeyModel& m_model;
    OperationRunner& m_runner;
    ReportSink m_emit;

    std::mutex m_mutex;
    std::mutex m_emitMutex; // keeps the packets of one message together
    std::set<std::uint32_t> m_channels;
    std::map<std::uint32_t, Assembly> m_assemblies;
    std::uint32_t m_nextChannel = 0x10000001;
    std::uint32_t m_busyChannel = 0;
    std::uint64_t m_generation = 0;
};

} // namespace sim
