// Pass-through mode, the last status byte and the cancel request: one of each per process.
#include "device_context.h"
#include "hid_transport.h"
#include "result_codes.h"

#include <atomic>

namespace {

std::atomic<std::uint8_t> passThrough{0};
std::atomic<std::uint8_t> lastDeviceStatus{0};
std::atomic<std::uint32_t> cancelRequest{0};

} // namespace

int SetPassThrough(DeviceHandle /*handle*/, const std::uint8_t* flag)
{
    if (flag == nullptr)
        return kResultInvalidArgument;
    passThrough.store(*flag);
    return kResultOk;
}

int RequestCancel(const std::uint8_t* value)
{
    if (value == nullptr)
        return kResultInvalidArgument;
    cancelRequest.store(std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                        std::uint32_t{value[2]} << 8 | value[3]);
    return kResultOk;
}

std::uint8_t GetLastDeviceStatus()
{
    return lastDeviceStatus.load();
}

bool IsPassThrough()
{
    return (passThrough.load() & 1) != 0;
}

void SetLastDeviceStatus(std::uint8_t status)
{
    lastDeviceStatus.store(status);
}

bool TakeCancelRequest()
{
    return cancelRequest.exchange(0) != 0;
}

void ResetTransportState()
{
    passThrough.store(0);
    lastDeviceStatus.store(0);
    cancelRequest.store(0);
}
