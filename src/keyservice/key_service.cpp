/*
 * Turns the monitor threads' reports into Qt signals and runs interrupts on a queue of their own,
 * apart from the ordinary requests.
 */
#include "keyservice/key_service.h"

KeyService::KeyService(CurrentKey currentKey, QObject* parent)
    : QObject(parent), m_currentKey(std::move(currentKey))
{}

// Emitted from the monitor's threads; connections to the window's objects queue them.
class KeyService::MonitorEvents final : public DeviceEventSink
{
public:
    explicit MonitorEvents(KeyService& service) : m_service(service) {}

    void KeyArrived() override { emit m_service.keyArrived(); }
    void KeyRemoved() override { emit m_service.keyRemoved(); }
    void OpenProblemChanged(int result, const std::string& path) override
    {
        emit m_service.openProblemChanged(result, QString::fromStdString(path));
    }

private:
    KeyService& m_service;
};

KeyService::~KeyService()
{
    StopWatching();
}

void KeyService::StartWatching(DeviceSession& session, MonitorDeviceAccess& access)
{
    // The old monitor's threads must be joined first, because they use the events object that is
    // replaced next.
    StopWatching();
    m_monitorEvents = std::make_unique<MonitorEvents>(*this);
    m_monitor = std::make_unique<DeviceMonitor>(session, access, *m_monitorEvents);
    m_monitor->Start();
}

void KeyService::StopWatching()
{
    if (m_monitor) {
        m_monitor->Stop();
    }
}

void KeyService::Interrupt(std::function<void(DeviceHandle)> work)
{
    // The handle is read when the interrupt's turn comes, so it reaches the key that is current
    // then.
    m_interrupts.Post([this, work = std::move(work)](std::stop_token) { work(m_currentKey()); });
}
