// What the main window, its two monitor threads and the pages share about the attached key.
#pragma once

#include "device/device_handle.h"
#include "device/device_info.h"

#include <atomic>
#include <mutex>
#include <string>

// Every member is read and written under one lock (or atomically), so the monitor threads
// and the user-interface thread may use it at the same time.
class DeviceSession
{
public:
    // The interface path the list thread chose; empty when no key is listed.
    std::string DevicePath() const;
    // Stores path and returns true when it differs from the stored one.
    bool SetDevicePath(const std::string& path);

    // The opened key, kNoDevice when none.
    DeviceHandle CurrentDevice() const;
    void SetCurrentDevice(DeviceHandle handle);

    // A copy of the attached key's record; its pathLength is non-zero exactly while a key is
    // connected.
    DeviceInfo Info() const;
    void SetInfo(const DeviceInfo& info);
    void ClearInfo();
    bool KeyConnected() const;

    // While set, the key is re-enumerating: both monitor threads leave it alone.
    bool Reconfiguring() const { return m_reconfiguring.load(); }
    void SetReconfiguring(bool reconfiguring) { m_reconfiguring.store(reconfiguring); }

private:
    mutable std::mutex m_lock;
    std::string m_devicePath;
    DeviceHandle m_currentDevice = kNoDevice;
    DeviceInfo m_info{};
    std::atomic<bool> m_reconfiguring{false};
};
