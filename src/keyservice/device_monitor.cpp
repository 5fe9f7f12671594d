#include "keyservice/device_monitor.h"

#include "device/select_device_path.h"
#include "keyservice/stoppable_sleep.h"

#include <pthread.h>

DeviceMonitor::DeviceMonitor(DeviceSession& session, MonitorDeviceAccess& access, DeviceEventSink& sink)
    : m_session(session), m_access(access), m_sink(sink)
{}

DeviceMonitor::~DeviceMonitor()
{
    Stop();
}

void DeviceMonitor::Start()
{
    // Named, so that tools that list threads (top -H, the tray benchmark) can tell them apart.
    m_listThread = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "kw-device-list");
        DeviceListThread(stop);
    });
    m_presenceThread = std::jthread([this](std::stop_token stop) {
        pthread_setname_np(pthread_self(), "kw-presence");
        DevicePresenceThread(stop);
    });
}

void DeviceMonitor::Stop()
{
    m_listThread.request_stop();
    m_presenceThread.request_stop();
    if (m_listThread.joinable()) {
        m_listThread.join();
    }
    if (m_presenceThread.joinable()) {
        m_presenceThread.join();
    }
}

void DeviceMonitor::DeviceListThread(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        char pathList[kPathListCapacity] = {};
        unsigned length = kPathListCapacity;
        if (m_access.EnumerateDevices(pathList, &length) != 0) {
            SleepUnlessStopped(stop, kListRetryAfterFailure);
            continue;
        }
        if (m_session.Reconfiguring()) {
            SleepUnlessStopped(stop, kReconfiguringPeriod);
            continue;
        }
        m_session.SetDevicePath(SelectDevicePath(pathList, length));
        SleepUnlessStopped(stop, kListPeriod);
    }
}

void DeviceMonitor::DevicePresenceThread(std::stop_token stop)
{
    if (!SleepUnlessStopped(stop, kPresenceStartDelay)) {
        return;
    }
    while (!stop.stop_requested()) {
        const std::string path = m_session.DevicePath();
        if (path.empty()) {
            ReportOpenResult(0, path);
            SleepUnlessStopped(stop, kNoPathPeriod);
            continue;
        }
        DeviceHandle handle = kNoDevice;
        const int opened = m_access.OpenDevice(path.c_str(), &handle);
        ReportOpenResult(opened, path);
        if (opened != 0 || handle == kNoDevice) {
            SleepUnlessStopped(stop, kOpenRetryPeriod);
            continue;
        }
        // Filled aside, so that the window never sees a half-read record as a connected key.
        DeviceInfo info{};
        if (m_access.GetDeviceInfo(handle, &info) != 0) {
            m_access.CloseDevice(handle);
            SleepUnlessStopped(stop, kOpenRetryPeriod);
            continue;
        }
        m_session.SetCurrentDevice(handle);
        m_session.SetInfo(info);
        m_sink.KeyArrived();

        if (!WaitWhilePresent(stop)) {
            return;
        }
        // The handle stays open: the registry closes handles of vanished keys itself. The
        // session forgets the key here, not when the window gets round to it, so that a key
        // plugged in meanwhile is never cleared by the late removal.
        m_session.SetCurrentDevice(kNoDevice);
        m_session.ClearInfo();
        m_sink.KeyRemoved();
    }
}

void DeviceMonitor::ReportOpenResult(int result, const std::string& path)
{
    if (result != m_lastOpenResult) {
        m_lastOpenResult = result;
        m_sink.OpenProblemChanged(result, path);
    }
}

bool DeviceMonitor::WaitWhilePresent(std::stop_token stop)
{
    const std::string path = m_session.DevicePath();
    while (!stop.stop_requested()) {
        int present = 0;
        m_access.IsDevicePresent(path.c_str(), &present);
        if (m_session.Reconfiguring()) {
            SleepUnlessStopped(stop, kReconfiguringPeriod);
        } else if (present != 0) {
            SleepUnlessStopped(stop, kPresencePeriod);
        } else {
            return true;
        }
    }
    return false;
}
