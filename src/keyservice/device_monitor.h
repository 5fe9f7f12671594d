// The two threads that watch for the key: one keeps the chosen interface path, the other
// opens the key, reads its information and reports its arrival and removal.
#pragma once

#include "keyservice/monitor_device_access.h"
#include "session/device_session.h"

#include <stop_token>
#include <string>
#include <thread>

// What the monitor tells the key service, from its own threads. Each call returns at once: the
// service hands it on as a queued signal, so the monitor never waits for the window.
class DeviceEventSink
{
public:
    virtual ~DeviceEventSink() = default;
    // The key was opened and its information read into the session.
    virtual void KeyArrived() = 0;
    // The key went away; the session no longer holds it nor its information.
    virtual void KeyRemoved() = 0;
    // A listed key could not be opened (result, the device layer's code, and its path), or,
    // with result 0, no longer fails to. Sent only when the result changes.
    virtual void OpenProblemChanged(int result, const std::string& path) = 0;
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
    // Ends both threads, including one that polls a present key, and waits for them. Safe to
    // call more than once.
    void Stop();

private:
    void DeviceListThread(std::stop_token stop);
    void DevicePresenceThread(std::stop_token stop);
    // Polls IsDevicePresent until the key is gone (it counts as present while
    // reconfiguring). Returns false when stopped first.
    bool WaitWhilePresent(std::stop_token stop);
    // Tells the sink when the open result for the listed path changes.
    void ReportOpenResult(int result, const std::string& path);

    DeviceSession& m_session;
    MonitorDeviceAccess& m_access;
    DeviceEventSink& m_sink;
    int m_lastOpenResult = 0; // only the presence thread uses it
    std::jthread m_listThread;
    std::jthread m_presenceThread;
};
