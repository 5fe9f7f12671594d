// What the device monitor's polling and a typical exchange cost, per backend.
#include "device/device_access.h"
#include "device_access/key_frames.h"
#include "hid/hid_backends.h"
#include "hid/virtual_hid_server.h"

#include <benchmark/benchmark.h>

namespace {

// The channel that both simulated CTAPHID responders below are set up with.
constexpr std::uint32_t kChannel = 0x01020304;

// Two interfaces of one key, as the monitor sees them, plus a device that is no key.
template <typename Plug>
void plugTypicalDesk(Plug plug)
{
    plug(hid::InterfaceInfo{"key/0", 0x349E, 0x0022, 0});
    // The same vendor and product as the entry above; path and interface number tell the two
    // apart.
    plug(hid::InterfaceInfo{"key/1", 0x349E, 0x0022, 1});
    plug(hid::InterfaceInfo{"mouse", 0x046D, 0xC077, 0});
}

// Times the backend the caller has installed and takes it out at the end, so each caller installs
// its own just before. A length under 2 means that no path was listed, which counts as a failure
// because the desk has a key plugged in.
void runEnumeration(benchmark::State& state)
{
    char buffer[1300];
    for (auto _ : state) {
        unsigned length = sizeof buffer;
        if (EnumerateDevices(buffer, &length) != kResultOk || length < 2) {
            state.SkipWithError("enumeration failed");
        }
        benchmark::DoNotOptimize(buffer);
    }
    SetHidBackend(nullptr);
}

void BM_EnumerateDevicesFake(benchmark::State& state)
{
    auto backend = std::make_shared<fakehid::FakeBackend>();
    plugTypicalDesk([&](const hid::InterfaceInfo& info) {
        backend->plug(info.path, info.vendorId, info.productId, info.interfaceNumber);
    });
    SetHidBackend(backend);
    runEnumeration(state);
}
BENCHMARK(BM_EnumerateDevicesFake);

void BM_EnumerateDevicesSocket(benchmark::State& state)
{
    // Outlives the backend that talks to it: runEnumeration removes that backend before this
    // function returns and the server goes.
    testhid::VirtualHidServer server;
    plugTypicalDesk([&](const hid::InterfaceInfo& info) { server.plug(info); });
    SetHidBackend(hid::CreateSocketBackend(server.socketPath()));
    runEnumeration(state);
}
BENCHMARK(BM_EnumerateDevicesSocket);

// Real hidapi: on a machine without keys this measures the udev scan (or, with udev's
// daemon running, the check that nothing changed).
void BM_EnumerateDevicesHidapi(benchmark::State& state)
{
    SetHidBackend(hid::CreateHidapiBackend());
    char buffer[1300];
    for (auto _ : state) {
        unsigned length = sizeof buffer;
        // The result is not checked, because a machine without keys is a normal place to run this.
        benchmark::DoNotOptimize(EnumerateDevices(buffer, &length));
    }
    SetHidBackend(nullptr);
}
BENCHMARK(BM_EnumerateDevicesHidapi);

// One vendor APDU exchange whose reply is 1 KB, on a key whose channel is already allocated.
void runKilobyteExchange(benchmark::State& state, const char* path)
{
    char buffer[1300];
    unsigned length = sizeof buffer;
    EnumerateDevices(buffer, &length);
    DeviceHandle handle = kNoDevice;
    if (OpenDevice(path, &handle) != kResultOk) {
        state.SkipWithError("cannot open the key");
        return;
    }
    const std::uint8_t request[] = {0x80, 0xC5, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01};
    std::uint8_t reply[2048];
    for (auto _ : state) {
        int replyLength = sizeof reply;
        // The length is checked along with the result, because the throughput below counts 1024
        // bytes for every iteration.
        if (CtaphidExchange(handle, request, sizeof request, reply, &replyLength) != kResultOk ||
            replyLength != 1024) {
            state.SkipWithError("exchange failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    SetHidBackend(nullptr);
}

void BM_CtaphidKilobyteReplyFake(benchmark::State& state)
{
    auto backend = std::make_shared<fakehid::FakeBackend>();
    auto key = backend->plug("key/1", 0x349E, 0x0022, 1);
    // A message of 1024 bytes takes 18 CTAPHID reports: 57 bytes in the first, and the other 967
    // in 17 more of up to 59.
    fakehid::AnswerCtaphid(*key, kChannel, fakehid::Sequence(1024));
    SetHidBackend(backend);
    // The device layer's form of the path: vendor and product in lower-case hex, the interface
    // number as mi_01, then the backend's own path. It has to match the ids plugged in above.
    runKilobyteExchange(state, "hid#vid_349e&pid_0022&mi_01#key/1");
}
BENCHMARK(BM_CtaphidKilobyteReplyFake);

void BM_CtaphidKilobyteReplySocket(benchmark::State& state)
{
    testhid::VirtualHidServer server;
    server.plug({"key/1", 0x349E, 0x0022, 1});
    fakehid::CtaphidResponder responder(kChannel, fakehid::Sequence(1024));
    // Runs for each report the host writes. The responder may return no answers or several, and
    // each goes back as an input report on the path the request came from.
    server.setOnOutput([&](const std::string& path, const testhid::Report& packet) {
        for (const auto& answer : responder.answer(packet)) {
            server.sendInput(path, answer);
        }
    });
    // Installed once the answering function is in place, so the first report from the host already
    // meets a responder.
    SetHidBackend(hid::CreateSocketBackend(server.socketPath()));
    runKilobyteExchange(state, "hid#vid_349e&pid_0022&mi_01#key/1");
}
BENCHMARK(BM_CtaphidKilobyteReplySocket);

} // namespace
