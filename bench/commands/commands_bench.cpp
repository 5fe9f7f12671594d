// A full 50-account listing: parsing it, and fetching it from the in-process simulated key on
// each interface kind, with the HID reports it takes against the fewest its size allows.
#include "device/account_records.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "device_commands/wire_recorder.h"
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kAccounts = kMaxTotpAccounts;
// A CTAPHID report has 64 bytes. The first one of a message spends 7 on channel, command and
// length, which leaves 57; the following ones spend 5 on channel and sequence number, which leaves
// 59.
constexpr int kInitPayload = 57;
constexpr int kContinuationPayload = 59;
constexpr int kFeatureChunk = 61;

// Gives the parser's stream and the simulated key the same accounts. The secret is 20 bytes that
// all equal the index, so account 3 has twenty bytes of value 3.
sim::OtpAccount benchAccount(int index)
{
    sim::OtpAccount account;
    account.issuer = "Issuer " + std::to_string(index);
    account.name = "user" + std::to_string(index) + "@example.com";
    account.secret = sim::SecretBytes(std::vector<std::uint8_t>(20, static_cast<std::uint8_t>(index)));
    return account;
}

// The listing stream a key sends for 50 time-based accounts with six-digit codes.
std::vector<std::uint8_t> listingStream()
{
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < kAccounts; ++i) {
        const sim::OtpAccount account = benchAccount(i);
        const std::uint8_t header[] = {1, 0xC1, 0, 30, 6, 0};
        stream.insert(stream.end(), std::begin(header), std::end(header));
        // Issuer, name and code each follow a length of one byte, so none may be longer than 255.
        // Account 0 takes 6 + 1 + 8 + 1 + 17 + 1 + 6 = 40 bytes, and from account 10 on the second
        // digit in issuer and name makes it 42: 2080 bytes for 50 accounts.
        stream.push_back(static_cast<std::uint8_t>(account.issuer.size()));
        stream.insert(stream.end(), account.issuer.begin(), account.issuer.end());
        stream.push_back(static_cast<std::uint8_t>(account.name.size()));
        stream.insert(stream.end(), account.name.begin(), account.name.end());
        const std::string code = "123456";
        stream.push_back(static_cast<std::uint8_t>(code.size()));
        stream.insert(stream.end(), code.begin(), code.end());
    }
    return stream;
}

void BM_ParseFullListing(benchmark::State& state)
{
    const std::vector<std::uint8_t> stream = listingStream();
    // Static, so the array stays off the stack; each parse writes into the same one.
    static TotpAccount accounts[kAccounts];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseAccountStream(stream.data(), stream.size(), accounts, kAccounts));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseFullListing);

// The fewest reports that can carry a message of this length, by division rounded up. Feature
// reports: 61 bytes need 1, 62 need 2. CTAPHID: 57 bytes need 1, 58 to 116 need 2, 117 need 3. The
// max() keeps a message shorter than the first report's payload from making the remainder
// negative.
int reportsFor(int kind, int messageLength)
{
    if (kind == kInterfaceFeature) {
        return (messageLength + kFeatureChunk - 1) / kFeatureChunk;
    }
    return 1 + (std::max(0, messageLength - kInitPayload) + kContinuationPayload - 1) / kContinuationPayload;
}

// kind: state.range(0).
void BM_ListTotpAccounts(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    // The library may call this function several times while it settles the iteration count, so
    // each call builds its own key and recorder.
    auto simulated = std::make_shared<sim::SimBackend>();
    // Stands between the device layer and the simulator, so the reports passing between them can
    // be counted.
    auto wire = std::make_shared<wire::RecordingBackend>(simulated);
    SetHidBackend(wire);
    sim::KeyState keyState;
    for (int i = 0; i < kAccounts; ++i) {
        keyState.accounts.push_back(benchAccount(i));
    }
    simulated->plug({}, keyState);
    char list[1300];
    // Goes in as the buffer's size and comes back as the length of the list.
    unsigned length = sizeof list;
    EnumerateDevices(list, &length);
    DeviceHandle handle = kNoDevice;
    // The list is a run of NUL-terminated paths closed by one more NUL. With "ab" and "cd" the
    // length is 7: at takes the values 0 and 3, then 6, where 6 + 1 < 7 fails on the closing NUL.
    for (unsigned at = 0; at + 1 < length; at += static_cast<unsigned>(std::strlen(list + at)) + 1) {
        if (GetInterfaceKind(list + at) == kind) {
            OpenDevice(list + at, &handle);
        }
    }
    static TotpAccountList accounts;
    int count = 0;
    // One listing before the timing proves that the key opened on this interface kind and returns
    // every account.
    if (handle == kNoDevice || ListTotpAccounts(handle, &accounts, &count) != kResultOk ||
        count != kAccounts) {
        state.SkipWithError("the simulated key did not list its accounts");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ListTotpAccounts(handle, &accounts, &count));
    }

    // One listing's reports, against one request and one reply carrying the whole listing.
    wire->recorder().clear();
    ListTotpAccounts(handle, &accounts, &count);
    const wire::ReportCounts counts = wire->recorder().counts();
    int replyBytes = 0;
    int fewestForParts = 0;
    for (const wire::Message& reply : wire->recorder().received()) {
        replyBytes += static_cast<int>(reply.payload.size()) - 2; // each part ends with a status word
        // Here the status word stays in, as it travels in the reports too. This bound accepts the
        // split into parts that the exchange really used.
        fewestForParts += reportsFor(kind, static_cast<int>(reply.payload.size()));
    }
    for (const wire::Message& request : wire->recorder().sent()) {
        fewestForParts += reportsFor(kind, static_cast<int>(request.payload.size()));
    }
    const int requestLength = 14;
    state.counters["parts"] = static_cast<double>(wire->recorder().sent().size());
    state.counters["fewestForParts"] = fewestForParts;
    state.counters["listingBytes"] = replyBytes;
    if (kind == kInterfaceFeature) {
        // Counts the reads that brought data; the number of reads is given separately, since
        // polling can also read when no reply is there yet.
        state.counters["reportsWithData"] = counts.featureSent + counts.featureDataReads;
        state.counters["featureReads"] = counts.featureReads;
    } else {
        state.counters["reportsWithData"] = counts.outputReports + counts.inputReports;
    }
    // The bound without any split: the parts' status words were taken off replyBytes, and one is
    // added back for the single reply. With 2000 listing bytes, feature reports need 1 + 33 = 34
    // and CTAPHID 1 + 34 = 35.
    state.counters["fewestReports"] = reportsFor(kind, requestLength) + reportsFor(kind, replyBytes + 2);
    SetHidBackend(nullptr);
}
BENCHMARK(BM_ListTotpAccounts)
    ->Arg(kInterfaceFeature)
    ->Arg(kInterfaceCtaphid)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond);

// The processor time one feature-report exchange costs while the host polls for the reply
// (the key's own thread included), against its wall time; with the link dropping every report
// (a silent key), the time and processor time until the exchange gives up.
void BM_FeatureExchangeCpu(benchmark::State& state)
{
    const bool silent = state.range(0) != 0;
    auto simulated = std::make_shared<sim::SimBackend>();
    SetHidBackend(simulated);
    simulated->plug();
    char list[1300];
    unsigned length = sizeof list;
    EnumerateDevices(list, &length);
    DeviceHandle handle = kNoDevice;
    for (unsigned at = 0; at + 1 < length; at += static_cast<unsigned>(std::strlen(list + at)) + 1) {
        if (GetInterfaceKind(list + at) == kInterfaceFeature) {
            OpenDevice(list + at, &handle);
        }
    }
    // Added only after the device is open, so that enumerating and opening still get through.
    if (silent) {
        simulated->hub().faults().add({sim::FaultKind::Drop, 1.0});
    }
    static constexpr std::uint8_t kReadInfoBlock[] = {0x80, 0xC5, 0x02, 0x00, 0x0A, 0, 0, 0,
                                                      0,    0,    0,    0,    0,    0, 0};
    std::uint8_t reply[2048];
    for (auto _ : state) {
        // Set again in each round, because the call replaces the buffer's size with the length of
        // the reply.
        int replyLength = sizeof reply;
        const int result = Transceive(handle, kReadInfoBlock, sizeof kReadInfoBlock, reply, &replyLength);
        // On a silent key the timeout is the expected outcome, so each iteration then lasts the
        // whole time until the exchange gives up.
        if (result != (silent ? kResultSemaphoreTimeout : kResultOk)) {
            state.SkipWithError("unexpected result");
            break;
        }
    }
    SetHidBackend(nullptr);
}
// Process CPU time takes in the simulated key's thread. The iteration count follows wall time,
// since an exchange that mostly waits uses little CPU and would otherwise be repeated far too
// often.
BENCHMARK(BM_FeatureExchangeCpu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("silent")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
