// Reports a key sends back, as the host gathers them into replies: CTAPHID packets (normal
// and pass-through mode) and feature-report chunks. The input is one mode byte, one
// capacity byte, then reports of 65 bytes: a patch byte and the report. Patch bit 0 copies
// the channel of the last packet the host wrote, bit 1 its nonce, so that replies can get
// past the channel and INIT checks.
#include "device/device_access.h"
#include "device/device_path.h"
#include "hid/hid_backend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kVendorId = 0x349E;
constexpr std::uint16_t kProductId = 0x0022;
constexpr std::size_t kPatchedReport = 1 + hid::kReportSize;

// The input of the run in progress, read one report at a time.
struct Script
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint8_t lastWritten[hid::kReportSize] = {};

    bool next(std::uint8_t* report)
    {
        if (size == 0) {
            return false;
        }
        const std::size_t taken = size < kPatchedReport ? size : kPatchedReport;
        std::memset(report, 0, hid::kReportSize);
        std::memcpy(report, data + 1, taken - 1);
        const std::uint8_t patch = data[0];
        if (patch & 1) {
            std::memcpy(report, lastWritten, 4);
        }
        if (patch & 2) {
            std::memcpy(report + 7, lastWritten + 7, 8);
        }
        data += taken;
        size -= taken;
        return true;
    }
};

Script g_script;

class ScriptedConnection : public hid::Connection
{
public:
    int writeOutput(const std::uint8_t* report) override
    {
        std::memcpy(g_script.lastWritten, report, hid::kReportSize);
        return 0;
    }
    int readInput(std::uint8_t* report, int /*timeoutMs*/) override
    {
        return g_script.next(report) ? static_cast<int>(hid::kReportSize) : -1;
    }
    int sendFeature(const std::uint8_t* /*report*/) override { return 0; }
    int getFeature(std::uint8_t* report) override
    {
        return g_script.next(report) ? 0 : hid::kErrFileNotFound;
    }
};

class ScriptedBackend : public hid::Backend
{
public:
    std::vector<hid::InterfaceInfo> list() override { return {info(0), info(1)}; }
    bool exists(const std::string& /*path*/) override { return true; }
    int open(const std::string& /*path*/, bool /*readWrite*/, std::unique_ptr<hid::Connection>& out) override
    {
        out = std::make_unique<ScriptedConnection>();
        return 0;
    }

    static hid::InterfaceInfo info(int interfaceNumber)
    {
        return {"fuzz/" + std::to_string(interfaceNumber), kVendorId, kProductId, interfaceNumber};
    }
};

bool setUp()
{
    SetHidBackend(std::make_shared<ScriptedBackend>());
    SetDeviceSleep([](int) {});
    char list[1300];
    unsigned length = sizeof list;
    return EnumerateDevices(list, &length) == kResultOk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 2) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const bool ctaphid = (mode & 1) != 0;
    const bool passThrough = ctaphid && (mode & 2) != 0;
    const std::size_t capacity = data[1] * std::size_t{37};
    g_script = Script{data + 2, size - 2, {}};

    const std::string path = MakeDevicePath(ScriptedBackend::info(ctaphid ? 1 : 0));
    DeviceHandle handle = kNoDevice;
    if (OpenDevice(path.c_str(), &handle) != kResultOk) {
        std::abort();
    }
    const std::uint8_t flag = passThrough ? 1 : 0;
    SetPassThrough(handle, &flag);

    // A select command in normal mode, a CBOR getInfo on a channel in pass-through mode.
    const std::uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x01, 0x02};
    const std::uint8_t message[] = {0x11, 0x22, 0x33, 0x44, 0x90, 0x00, 0x01, 0x04};
    std::vector<std::uint8_t> reply(capacity);
    int replyLength = static_cast<int>(capacity);
    int result = 0;
    if (ctaphid) {
        result = passThrough ? CtaphidExchange(handle, message, sizeof message, reply.data(), &replyLength)
                             : CtaphidExchange(handle, apdu, sizeof apdu, reply.data(), &replyLength);
    } else {
        result =
            FeatureExchange(handle, (mode & 4) ? nullptr : apdu, sizeof apdu, reply.data(), &replyLength);
    }
    if (result == kResultOk && (replyLength < 0 || static_cast<std::size_t>(replyLength) > capacity)) {
        std::abort();
    }

    const std::uint8_t off = 0;
    SetPassThrough(handle, &off);
    CloseDevice(handle);
    return 0;
}
