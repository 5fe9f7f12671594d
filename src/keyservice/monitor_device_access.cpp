/*
 * Implements the monitor's device interface by passing each call straight on to the device layer's
 * global function of the same name.
 */
#include "keyservice/monitor_device_access.h"

#include "device/device_registry.h"

namespace {

class SystemAccess final : public MonitorDeviceAccess
{
public:
    int EnumerateDevices(char* pathList, unsigned* length) override
    {
        // Without the leading :: the method would call itself.
        return ::EnumerateDevices(pathList, length);
    }
    int IsDevicePresent(const char* path, int* present) override { return ::IsDevicePresent(path, present); }
    int OpenDevice(const char* path, DeviceHandle* handle) override { return ::OpenDevice(path, handle); }
    int CloseDevice(DeviceHandle handle) override { return ::CloseDevice(handle); }
    int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) override
    {
        return ::GetDeviceInfo(handle, info);
    }
};

} // namespace

MonitorDeviceAccess& SystemMonitorDeviceAccess()
{
    // Created on first use and shared by all callers.
    static SystemAccess access;
    return access;
}
