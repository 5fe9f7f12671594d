// Opens the key plugged into the HID backend the way the monitor does and records it in the
// session, for benchmarks that drive a page against the simulated key.
#pragma once

#include "device/device_access.h"
#include "device/device_commands.h"
#include "device/result_codes.h"
#include "device/select_device_path.h"
#include "session/device_session.h"

// Whether the key opened and its information was read into session.
inline bool OpenPluggedKey(DeviceSession& session)
{
    char pathList[1300] = {};
    unsigned length = sizeof pathList;
    DeviceHandle handle = kNoDevice;
    if (EnumerateDevices(pathList, &length) != kResultOk ||
        OpenDevice(SelectDevicePath(pathList, length).c_str(), &handle) != kResultOk) {
        return false;
    }
    DeviceInfo info{};
    GetDeviceInfo(handle, &info);
    session.SetCurrentDevice(handle);
    session.SetInfo(info);
    return true;
}
