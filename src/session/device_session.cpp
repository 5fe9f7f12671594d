/*
 * Keeps one mutex over the path, handle and record; getters return copies, so a setter on another
 * thread may run between two calls.
 */
#include "session/device_session.h"

std::string DeviceSession::DevicePath() const
{
    std::lock_guard lock(m_lock);
    return m_devicePath;
}

bool DeviceSession::SetDevicePath(const std::string& path)
{
    std::lock_guard lock(m_lock);
    // Compare and store share one lock, so when two threads pass the same new path only one of
    // them gets true.
    if (m_devicePath == path) {
        return false;
    }
    m_devicePath = path;
    return true;
}

DeviceHandle DeviceSession::CurrentDevice() const
{
    std::lock_guard lock(m_lock);
    return m_currentDevice;
}

void DeviceSession::SetCurrentDevice(DeviceHandle handle)
{
    std::lock_guard lock(m_lock);
    m_currentDevice = handle;
}

DeviceInfo DeviceSession::Info() const
{
    std::lock_guard lock(m_lock);
    return m_info;
}

void DeviceSession::SetInfo(const DeviceInfo& info)
{
    std::lock_guard lock(m_lock);
    m_info = info;
}

void DeviceSession::ClearInfo()
{
    std::lock_guard lock(m_lock);
    m_info = DeviceInfo{};
}

bool DeviceSession::KeyConnected() const
{
    std::lock_guard lock(m_lock);
    return m_info.pathLength != 0;
}
