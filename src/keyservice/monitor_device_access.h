// The device operations the key monitor uses, behind an interface so that tests can play a
// key's arrival and removal without a device.
#pragma once

#include "device/device_handle.h"
#include "device/device_info.h"

class MonitorDeviceAccess
{
public:
    virtual ~MonitorDeviceAccess() = default;

    virtual int EnumerateDevices(char* pathList, unsigned* length) = 0;
    virtual int IsDevicePresent(const char* path, int* present) = 0;
    virtual int OpenDevice(const char* path, DeviceHandle* handle) = 0;
    virtual int CloseDevice(DeviceHandle handle) = 0;
    virtual int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info) = 0;
};

// The device layer itself.
MonitorDeviceAccess& SystemMonitorDeviceAccess();
