// How fast the simulated key answers through the in-process backend: a full listing of a
// full account store on each interface, one code, and a CTAPHID INIT.
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using sim::Bytes;

// Fixed, so every run sends the same time; the requests carry it as eight bytes, highest byte
// first.
constexpr std::uint64_t kTime = 1700000000;

// Sends one CTAPHID message and reads the whole reply on the same channel.
Bytes ctaphidExchange(hid::Connection& connection, std::uint32_t channel, std::uint8_t command,
                      const Bytes& payload)
{
    // The first packet spends 7 bytes on channel, command and length, leaving 57 of the 64 for
    // payload; later ones spend 5 and carry 59. A 100-byte payload goes out as 57 + 43.
    sim::Report packet{};
    const auto putChannel = [channel](sim::Report& report) {
        for (int i = 0; i < 4; ++i) {
            // Highest byte first: i = 0 shifts by 24, i = 3 by 0.
            report[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(channel >> (24 - 8 * i));
        }
    };
    putChannel(packet);
    // Sent as given, so callers pass commands with the top bit already set (0x86, 0xC1). That bit
    // tells a first packet from a continuation, whose sequence number stands in the same place.
    packet[4] = command;
    packet[5] = static_cast<std::uint8_t>(payload.size() >> 8);
    packet[6] = static_cast<std::uint8_t>(payload.size());
    std::size_t offset = std::min<std::size_t>(57, payload.size());
    std::copy_n(payload.begin(), offset, packet.begin() + 7);
    connection.writeOutput(packet.data());
    for (std::uint8_t sequence = 0; offset < payload.size(); ++sequence) {
        sim::Report next{};
        putChannel(next);
        next[4] = sequence;
        const std::size_t take = std::min<std::size_t>(59, payload.size() - offset);
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(offset), take, next.begin() + 5);
        connection.writeOutput(next.data());
        offset += take;
    }
    sim::Report reply{};
    connection.readInput(reply.data(), 2000);
    const std::size_t length = sim::readU16(reply.data() + 5);
    // Cut to the announced length, so the padding of a short reply does not become data.
    Bytes data(reply.begin() + 7,
               reply.begin() + 7 + static_cast<std::ptrdiff_t>(std::min<std::size_t>(57, length)));
    // Only the first packet holds the length; the rest are appended until it is reached. A reply
    // of 150 bytes arrives as 57 + 59 + 34.
    while (data.size() < length) {
        connection.readInput(reply.data(), 2000);
        const std::size_t take = std::min<std::size_t>(59, length - data.size());
        data.insert(data.end(), reply.begin() + 5, reply.begin() + 5 + static_cast<std::ptrdiff_t>(take));
    }
    return data;
}

// Sends the request in chunks of up to 61 bytes, then reads feature reports until one arrives
// without the 0x20 "more follows" bit.
Bytes featureExchange(hid::Connection& connection, const Bytes& request)
{
    std::size_t offset = 0;
    std::size_t index = 0;
    // The body runs before the test, so even an empty request sends one chunk.
    do {
        const std::size_t take = std::min<std::size_t>(61, request.size() - offset);
        sim::Report chunk{};
        chunk[0] = 0x21;
        // The low four bits count chunks modulo 16, and 0x20 is set on all but the last. For 130
        // bytes the values are 0x20, 0x21 and 0x02.
        chunk[1] = static_cast<std::uint8_t>((index % 16) | (request.size() - offset > 61 ? 0x20 : 0));
        chunk[2] = static_cast<std::uint8_t>(take);
        std::copy_n(request.begin() + static_cast<std::ptrdiff_t>(offset), take, chunk.begin() + 3);
        connection.sendFeature(chunk.data());
        offset += take;
        ++index;
    } while (offset < request.size());
    Bytes reply;
    for (;;) {
        sim::Report report{};
        connection.getFeature(report.data());
        // Such a report carries no reply data, so it is dropped and the next one read.
        if (report[0] != 0x21 || report[1] == 0xC3) {
            continue;
        }
        reply.insert(reply.end(), report.begin() + 3, report.begin() + 3 + report[2]);
        if (!(report[1] & 0x20)) {
            return reply;
        }
    }
}

struct Fixture
{
    Fixture()
    {
        key = backend.plug();
        // Fills the store to its limit, with a different issuer and name for each account so that
        // no two are the same entry.
        for (std::size_t i = 0; i < sim::kMaxAccounts; ++i) {
            sim::OtpAccount account;
            account.issuer = "Issuer " + std::to_string(i);
            account.name = "user" + std::to_string(i) + "@example.com";
            account.secret = sim::SecretBytes(Bytes(20, static_cast<std::uint8_t>(i)));
            key->model().putAccount(std::move(account));
        }
        // The order of the paths matters: the first is opened for feature reports, the second for
        // CTAPHID.
        const std::vector<std::string> paths = backend.pathsOf(key);
        backend.open(paths[0], true, feature);
        backend.open(paths[1], true, ctaphid);
        Bytes nonce(8, 0x42);
        // INIT goes to the broadcast channel because none is assigned yet. The reply repeats the
        // 8-byte nonce, and the new channel follows it at offset 8.
        const Bytes init = ctaphidExchange(*ctaphid, 0xFFFFFFFF, 0x86, nonce);
        channel = sim::readU32(init.data() + 8);
    }

    // Byte 4 is the length of what follows: 8 time bytes, plus the 0x03 in the first request,
    // hence 9 or 8. Byte 3 is 0 to start a listing and 1 to continue it.
    static Bytes listRequest(bool first)
    {
        Bytes request{0x80, 0xC5, 0x05, static_cast<std::uint8_t>(first ? 0x00 : 0x01),
                      static_cast<std::uint8_t>(first ? 9 : 8)};
        if (first) {
            request.push_back(0x03);
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            request.push_back(static_cast<std::uint8_t>(kTime >> shift));
        }
        return request;
    }

    // Declared before the connections, so it is destroyed after them.
    sim::SimBackend backend;
    std::shared_ptr<sim::SimKey> key;
    std::unique_ptr<hid::Connection> feature;
    std::unique_ptr<hid::Connection> ctaphid;
    std::uint32_t channel = 0;
};

// Asks for the first part, then for further parts while the reply has its top bit set. Returns the
// bytes of all replies, the last included.
template <typename Exchange>
std::size_t listEverything(Exchange exchange)
{
    std::size_t bytes = 0;
    Bytes reply = exchange(Fixture::listRequest(true));
    for (;;) {
        bytes += reply.size();
        // The size is tested first, so reply[0] is not read from an empty reply.
        if (reply.size() < 3 || !(reply[0] & 0x80)) {
            return bytes;
        }
        reply = exchange(Fixture::listRequest(false));
    }
}

void BM_ListFullStoreOverCtaphid(benchmark::State& state)
{
    // Built outside the timed loop, so filling the store is not measured.
    Fixture fixture;
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        replyBytes += listEverything([&](const Bytes& request) {
            return ctaphidExchange(*fixture.ctaphid, fixture.channel, 0xC1, request);
        });
    }
    // kAvgIterations divides the sum by the iterations, giving the bytes of one full listing.
    state.counters["replyBytes"] =
        benchmark::Counter(static_cast<double>(replyBytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListFullStoreOverCtaphid)->Unit(benchmark::kMicrosecond);

void BM_ListFullStoreOverFeatureReports(benchmark::State& state)
{
    Fixture fixture;
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        replyBytes +=
            listEverything([&](const Bytes& request) { return featureExchange(*fixture.feature, request); });
    }
    state.counters["replyBytes"] =
        benchmark::Counter(static_cast<double>(replyBytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListFullStoreOverFeatureReports)->Unit(benchmark::kMicrosecond);

void BM_CalculateOneCode(benchmark::State& state)
{
    Fixture fixture;
    Bytes request{0x80, 0xC5, 0x05, 0x00, 0x00, 0x01};
    for (int shift = 56; shift >= 0; shift -= 8) {
        request.push_back(static_cast<std::uint8_t>(kTime >> shift));
    }
    // This account is in the store only while kMaxAccounts is at least 50.
    const std::string issuer = "Issuer 49";
    const std::string name = "user49@example.com";
    request.push_back(static_cast<std::uint8_t>(issuer.size()));
    request.insert(request.end(), issuer.begin(), issuer.end());
    request.push_back(static_cast<std::uint8_t>(name.size()));
    request.insert(request.end(), name.begin(), name.end());
    // Fills in the length left at 0 above, not counting the 5 header bytes: 43 - 5 = 38 here.
    request[4] = static_cast<std::uint8_t>(request.size() - 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctaphidExchange(*fixture.ctaphid, fixture.channel, 0xC1, request));
    }
}
BENCHMARK(BM_CalculateOneCode)->Unit(benchmark::kMicrosecond);

void BM_CtaphidInit(benchmark::State& state)
{
    // The fixture's own channel goes unused here: INIT is sent on the broadcast channel, and its
    // 8-byte nonce fits in one packet.
    Fixture fixture;
    const Bytes nonce(8, 0x24);
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        replyBytes += ctaphidExchange(*fixture.ctaphid, 0xFFFFFFFF, 0x86, nonce).size();
    }
    state.counters["replyBytes"] =
        benchmark::Counter(static_cast<double>(replyBytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CtaphidInit)->Unit(benchmark::kMicrosecond);

} // namespace
