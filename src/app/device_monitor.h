// The two threads that watch for the key: one keeps the chosen interface path, the other
// opens the key, reads its information and reports its arrival and removal.
#pragma once

#include "device_session.h"
#include "monitor_device_access.h"

#include <stop_token>
#include <thread>

// What the monitor tells the window. Each call returns once the window has handled it, or
// early when stop is requested, so that stopping never waits for a busy window.
class DeviceEventSink
{
public:
    // The wParam of DeviceReady.
    static constexpr int kKeyArrived = 0;
    static constexpr int kKeyGone = 1;

    virtual ~DeviceEventSink() = default;
    virtual void DeviceReady(int wParam, std::stop_token stop) = 0;
    virtual void DeviceRemoved(std::stop_token stop) = 0;
};

class DeviceMonitor
{
public:
    // Polling periods in milliseconds.
    static constexpr int kListPeriod = 150;
    static constexpr int kListRetryAfterFailure = 1000;
    static constexpr int kReconfiguringPeriod = 200;
    static constexpr int kPresencePeriod = 150;
    static constexpr int kNoPathPeriod = 500;
    static constexpr int kOpenRetryPeriod = 150;
    static constexpr int kPresenceStartDelay = 100;
    // The enumeration buffer; a longer list counts as a failed enumeration.
    static constexpr unsigned kPathListCapacity = 1300;

    DeviceMonitor(DeviceSession& session, MonitorDeviceAccess& access, DeviceEventSink& sink);
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Starts DeviceListThread, then DevicePresenceThread.
    void Start();
    // Ends both threads, including one that waits for the window or polls a present key,
    // and waits for them. Safe to call more than once.
    void Stop();

private:
    void DeviceListThread(std::stop_token stop);
    void DevicePresenceThread(std::stop_token stop);
    // Polls IsDevicePresent until the key is gone (it counts as present while
    // reconfiguring). Returns false when stopped first.
    bool WaitWhilePresent(std::stop_token stop);

    DeviceSession& m_session;
    MonitorDeviceAccess& m_access;
    DeviceEventSink& m_sink;
    std::jthread m_listThread;
    std::jthread m_presenceThread;
};
